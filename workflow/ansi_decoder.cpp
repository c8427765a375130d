#include <windows.h>

#include "workflow/ansi_decoder.hpp"

#include "workflow/utf8_text.hpp"

namespace tavirel {

AnsiDecoder::AnsiDecoder(unsigned codePage) : codePage_(codePage == 0 ? GetACP() : codePage) {
    if (codePage_ == CP_UTF8) {
        kind_ = Kind::Utf8;
        return;
    }
    CPINFO info{};
    if (!GetCPInfo(codePage_, &info) || info.MaxCharSize < 2) return;
    kind_ = Kind::Double;
    // LeadByte holds pairs of inclusive ranges, ended by a zero pair.
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
        for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) lead_[b] = true;
    }
}

// How many bytes from the start end on a character boundary. The walk starts at a boundary
// (the held bytes begin a character) and must go forward: a trail byte can look like a lead.
std::size_t AnsiDecoder::CompleteLength(std::string_view bytes) const noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    switch (kind_) {
    case Kind::Single:
        return bytes.size();
    case Kind::Double: {
        std::size_t i = 0;
        while (i < bytes.size()) i += lead_[byte(i)] ? 2 : 1;
        return i == bytes.size() ? i : bytes.size() - 1;
    }
    case Kind::Utf8: {
        // Only a sequence whose start is among the last three bytes can be cut off.
        const std::size_t lookBack = bytes.size() < 3 ? bytes.size() : 3;
        for (std::size_t back = 1; back <= lookBack; ++back) {
            const unsigned b = byte(bytes.size() - back);
            if ((b & 0xC0) == 0x80) continue;  // continuation byte
            const std::size_t need = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 1;
            return need > back ? bytes.size() - back : bytes.size();
        }
        return bytes.size();
    }
    }
    return bytes.size();
}

std::u16string AnsiDecoder::Convert(std::string_view bytes) const {
    std::u16string text;
    if (bytes.empty()) return text;
    const int n = MultiByteToWideChar(codePage_, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return text;
    text.resize(static_cast<std::size_t>(n));
    const int done = MultiByteToWideChar(codePage_, 0, bytes.data(), static_cast<int>(bytes.size()),
                                         reinterpret_cast<wchar_t*>(text.data()), n);
    text.resize(done > 0 ? static_cast<std::size_t>(done) : 0);
    return text;
}

std::u16string AnsiDecoder::Decode(std::string_view bytes) {
    if (held_.empty()) {
        const std::size_t complete = CompleteLength(bytes);
        std::u16string text = Convert(bytes.substr(0, complete));
        held_.assign(bytes.substr(complete));
        return text;
    }
    std::string joined = held_;
    joined.append(bytes);
    const std::size_t complete = CompleteLength(joined);
    std::u16string text = Convert(std::string_view(joined).substr(0, complete));
    held_ = joined.substr(complete);
    return text;
}

std::u16string AnsiDecoder::Finish() {
    std::u16string text = Convert(held_);
    held_.clear();
    return text;
}

std::u16string ToolOutputDecoder::Decode(std::string_view bytes) {
    if (fellBack_) return ansi_.Decode(bytes);
    std::string joined;
    if (!held_.empty()) {
        joined = held_ + std::string(bytes);
        bytes = joined;
    }
    const Utf8Split split = SplitUtf8(bytes);
    std::u16string text;
    AppendUtf8AsUtf16(bytes.substr(0, split.valid), text);
    if (split.Invalid(bytes.size())) {
        // What came before stays as it was read; what is left goes to the ANSI decoder.
        fellBack_ = true;
        held_.clear();
        text += ansi_.Decode(bytes.substr(split.valid));
        return text;
    }
    held_.assign(bytes.substr(split.valid));
    return text;
}

std::u16string ToolOutputDecoder::Finish() {
    if (held_.empty()) return ansi_.Finish();
    // The output ended inside a sequence: those bytes were never UTF-8.
    fellBack_ = true;
    std::u16string text = ansi_.Decode(held_);
    held_.clear();
    return text + ansi_.Finish();
}

}  // namespace tavirel
