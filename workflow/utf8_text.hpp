#pragma once
// Strict UTF-8 for output read in pieces: how much of a piece is valid, what may be the start
// of a character cut off at its end, and the valid part as UTF-16.
#include <cstddef>
#include <string>
#include <string_view>

namespace tavirel {

struct Utf8Split {
    std::size_t valid = 0;    // the longest prefix that is whole, valid UTF-8
    std::size_t pending = 0;  // after it, up to the end: the start of a valid sequence cut off (0..3 bytes)
    // Whether something after the valid prefix can never be UTF-8, whatever follows.
    [[nodiscard]] bool Invalid(std::size_t size) const noexcept { return valid + pending < size; }
};

// Valid means what RFC 3629 allows: no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] Utf8Split SplitUtf8(std::string_view bytes) noexcept;

// Appends valid UTF-8 (a prefix SplitUtf8 accepted) as UTF-16.
void AppendUtf8AsUtf16(std::string_view valid, std::u16string& out);

}  // namespace tavirel
