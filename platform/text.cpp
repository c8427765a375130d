#include "platform/text.hpp"

#include <windows.h>

#include <climits>
#include <stdexcept>

namespace platform {
namespace {

// The conversion functions count in int: a longer text would be cut short, not converted.
int Length(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) throw std::length_error("text too long to convert");
    return static_cast<int>(size);
}

void Check(bool converted) {
    if (!converted) throw std::runtime_error("text conversion failed");
}

}  // namespace

std::string ToUtf8(std::u16string_view s) {
    if (s.empty()) return {};
    const auto ws = W(s);
    const int length = Length(ws.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, ws.data(), length, nullptr, 0, nullptr, nullptr);
    Check(n > 0);
    std::string out(static_cast<std::size_t>(n), '\0');
    Check(WideCharToMultiByte(CP_UTF8, 0, ws.data(), length, out.data(), n, nullptr, nullptr) == n);
    return out;
}

std::u16string FromUtf8(std::string_view s) {
    if (s.empty()) return {};
    const int length = Length(s.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), length, nullptr, 0);
    Check(n > 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    Check(MultiByteToWideChar(CP_UTF8, 0, s.data(), length, out.data(), n) == n);
    return U16(out);
}

}  // namespace platform
