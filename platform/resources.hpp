#pragma once
// Resources of the program: the module they are read from, and their bytes.
#include <string>
#include <string_view>

#include <windows.h>

namespace platform {

// The module whose resources forms, icons and styles are read from: the program itself unless
// set otherwise (a test reads them from Tavirel.exe loaded as a data file).
[[nodiscard]] HINSTANCE ResourceInstance() noexcept;
void SetResourceInstance(HINSTANCE module) noexcept;

// The bytes of a resource, valid while the module is loaded; empty when it does not exist.
[[nodiscard]] std::string_view FindResourceBytes(const wchar_t* name, const wchar_t* type) noexcept;

// The same, or platform::Exception naming the resource.
[[nodiscard]] std::string_view ResourceBytes(const wchar_t* name, const wchar_t* type);

}  // namespace platform
