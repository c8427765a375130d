#pragma once
// The tool writes in the system's ANSI code page. A read may end inside a multi-byte
// character (a lead byte of a double-byte code page, or part of a UTF-8 sequence where the
// ANSI code page is UTF-8); that part is held back and decoded with the next read.
#include <string>
#include <string_view>

namespace tavirel {

class AnsiDecoder {
public:
    // 0 is CP_ACP, the system's ANSI code page.
    explicit AnsiDecoder(unsigned codePage = 0);

    // Decodes one read; bytes the system cannot map come out as it maps them. NUL bytes are
    // decoded like any other (to U+0000).
    [[nodiscard]] std::u16string Decode(std::string_view bytes);

    // At the end of the output: whatever was held back, decoded by itself.
    [[nodiscard]] std::u16string Finish();

private:
    enum class Kind { Single, Double, Utf8 };

    [[nodiscard]] std::size_t CompleteLength(std::string_view bytes) const noexcept;
    [[nodiscard]] std::u16string Convert(std::string_view bytes) const;

    unsigned codePage_;
    Kind kind_ = Kind::Single;
    bool lead_[256] = {};
    std::string held_;
};

}  // namespace tavirel
