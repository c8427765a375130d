#pragma once
// The core works in UTF-16 (std::u16string); Win32 wants wchar_t, which is the
// same 16-bit unit on Windows. These convert at the edge without copying.
#include <string>
#include <string_view>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows only: wchar_t is UTF-16 there");

namespace platform {

inline const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline std::wstring_view W(std::u16string_view s) {
    return {reinterpret_cast<const wchar_t*>(s.data()), s.size()};
}
inline std::u16string_view U(std::wstring_view s) {
    return {reinterpret_cast<const char16_t*>(s.data()), s.size()};
}
inline std::u16string U16(std::wstring_view s) { return std::u16string(U(s)); }
inline std::u16string U16(const wchar_t* s) { return s ? U16(std::wstring_view(s)) : std::u16string(); }

// UTF-8 <-> UTF-16 for the few places that meet narrow text (tests, exception what()).
std::string ToUtf8(std::u16string_view s);
std::u16string FromUtf8(std::string_view s);

}  // namespace platform
