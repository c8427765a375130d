#pragma once
// Reading the clipboard's text. Nothing read is kept here.
#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// The clipboard's Unicode text (up to its first NUL) when there is some of at most maxLength
// units; nullopt when there is none, it is longer, or another program holds the clipboard open.
[[nodiscard]] std::optional<std::u16string> ClipboardText(HWND owner, std::size_t maxLength);

}  // namespace platform
