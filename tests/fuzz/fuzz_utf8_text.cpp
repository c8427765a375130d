// The UTF-8 split never reads past its piece, its valid prefix converts to UTF-16 and back to the
// same bytes, and a piece cut anywhere inside that prefix splits where the cut is or earlier.
#include "workflow/utf8_text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string BackToUtf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const tavirel::Utf8Split split = tavirel::SplitUtf8(bytes);
    if (split.valid + split.pending > size || split.pending > 3) std::abort();
    std::u16string text;
    tavirel::AppendUtf8AsUtf16(bytes.substr(0, split.valid), text);
    if (BackToUtf8(text) != bytes.substr(0, split.valid)) std::abort();
    if (size > 0) {
        const std::size_t cut = data[0] % (split.valid + 1);
        const tavirel::Utf8Split part = tavirel::SplitUtf8(bytes.substr(0, cut));
        if (part.valid > cut || part.valid + part.pending != cut) std::abort();
    }
    return 0;
}
