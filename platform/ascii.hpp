#pragma once
// The stored formats' names (properties, classes, styles) compare without regard to ASCII case.
#include <cstddef>
#include <string_view>

namespace platform {

[[nodiscard]] constexpr char16_t LowerAscii(char16_t c) noexcept {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

[[nodiscard]] constexpr bool EqualsAsciiNoCase(std::u16string_view a, std::u16string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

}  // namespace platform
