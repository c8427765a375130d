#include "platform/attention.hpp"

namespace platform {

bool FlashIfInBackground(HWND window) noexcept {
    if (!window) return false;
    const HWND foreground = GetForegroundWindow();
    if (foreground && GetAncestor(foreground, GA_ROOTOWNER) == window) return false;
    // FLASHW_TIMERNOFG: until the window comes to the foreground, however long that takes.
    // https://learn.microsoft.com/windows/win32/api/winuser/ns-winuser-flashwinfo
    FLASHWINFO info{};
    info.cbSize = sizeof(info);
    info.hwnd = window;
    info.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    FlashWindowEx(&info);
    return true;
}

}  // namespace platform
