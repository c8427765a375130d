#pragma once
// Drawing the user back to a window that finished something while they were elsewhere.
#include <windows.h>

namespace platform {

// When neither the window nor one it owns is the foreground window, flashes its taskbar button
// (and caption) until it comes to the foreground; true when it did.
bool FlashIfInBackground(HWND window) noexcept;

}  // namespace platform
