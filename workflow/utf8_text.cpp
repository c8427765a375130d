#include "workflow/utf8_text.hpp"

namespace tavirel {
namespace {

// The length of the sequence a lead byte starts, and the range its second byte must fall in.
struct Lead {
    std::size_t length;
    unsigned char low, high;
};

Lead LeadOf(unsigned char b) noexcept {
    if (b < 0x80) return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};  // no overlong three-byte forms
    if (b == 0xED) return {3, 0x80, 0x9F};  // no surrogates
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};  // no overlong four-byte forms
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
    return {0, 0, 0};                       // continuation bytes, C0, C1, F5..FF
}

}  // namespace

Utf8Split SplitUtf8(std::string_view bytes) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Lead lead = LeadOf(byte(i));
        if (lead.length == 0) return {i, 0};
        if (lead.length == 1) {
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k < lead.length && i + k < bytes.size(); ++k) {
            const unsigned char b = byte(i + k);
            const bool ok = k == 1 ? b >= lead.low && b <= lead.high : (b & 0xC0) == 0x80;
            if (!ok) return {i, 0};
        }
        if (k < lead.length) return {i, bytes.size() - i};  // cut off by the end of the piece
        i += lead.length;
    }
    return {i, 0};
}

void AppendUtf8AsUtf16(std::string_view valid, std::u16string& out) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(valid[i]); };
    for (std::size_t i = 0; i < valid.size();) {
        const unsigned char b = byte(i);
        char32_t c = 0;
        std::size_t length = 1;
        if (b < 0x80) c = b;
        else if (b < 0xE0) c = b & 0x1F, length = 2;
        else if (b < 0xF0) c = b & 0x0F, length = 3;
        else c = b & 0x07, length = 4;
        for (std::size_t k = 1; k < length && i + k < valid.size(); ++k) c = (c << 6) | (byte(i + k) & 0x3F);
        i += length;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
}

}  // namespace tavirel
