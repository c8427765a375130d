#pragma once
// A program that writes in the system's ANSI code page. A read may end inside a multi-byte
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

// yt-dlp is asked for UTF-8; another program in its place may write the ANSI code page. Output
// is decoded as UTF-8 until a byte sequence that cannot be UTF-8; from there on, for the rest of
// the run, as the ANSI code page. A character cut off between reads is decoded whole either way.
class ToolOutputDecoder {
public:
    // 0 is CP_ACP, the system's ANSI code page.
    explicit ToolOutputDecoder(unsigned ansiCodePage = 0) : ansi_(ansiCodePage) {}

    [[nodiscard]] std::u16string Decode(std::string_view bytes);
    [[nodiscard]] std::u16string Finish();
    // True once the output has been found not to be UTF-8.
    [[nodiscard]] bool FellBack() const noexcept { return fellBack_; }

private:
    AnsiDecoder ansi_;
    bool fellBack_ = false;
    std::string held_;  // the start of a UTF-8 sequence cut off by the end of a read
};

}  // namespace tavirel
