#include "platform/dpi.hpp"

#include "platform/system_library.hpp"
#include "platform/unique_handle.hpp"

namespace platform::dpi {
namespace {

template <class F>
F Lookup(const char* name) noexcept {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForSystemFn = UINT(WINAPI*)();
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

}  // namespace

int ForWindow(HWND hwnd) noexcept {
    static const auto getDpiForWindow = Lookup<GetDpiForWindowFn>("GetDpiForWindow");
    if (getDpiForWindow && hwnd) {
        if (const UINT dpi = getDpiForWindow(hwnd)) return static_cast<int>(dpi);
    }
    const WindowDc dc = GetWindowDc(hwnd);
    const int dpi = dc ? GetDeviceCaps(dc.get(), LOGPIXELSY) : kDesign;
    return dpi > 0 ? dpi : kDesign;
}

int ForSystem() noexcept {
    static const auto getDpiForSystem = Lookup<GetDpiForSystemFn>("GetDpiForSystem");
    if (getDpiForSystem) {
        if (const UINT dpi = getDpiForSystem()) return static_cast<int>(dpi);
    }
    return ForWindow(nullptr);  // the screen's
}

int ForMonitor(HMONITOR monitor) noexcept {
    // shcore's GetDpiForMonitor, MDT_EFFECTIVE_DPI (0); bound at first use, not imported.
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const SystemFunction<GetDpiForMonitorFn> getDpiForMonitor(L"shcore.dll", "GetDpiForMonitor");
    UINT x = 0, y = 0;
    if (monitor && getDpiForMonitor && SUCCEEDED(getDpiForMonitor(monitor, 0, &x, &y)) && y > 0)
        return static_cast<int>(y);
    return ForSystem();
}

bool AdjustWindowRectForDpi(RECT& r, DWORD style, DWORD exStyle, int dpi) noexcept {
    static const auto adjust = Lookup<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
    if (adjust) return adjust(&r, style, FALSE, exStyle, static_cast<UINT>(dpi)) != FALSE;
    return AdjustWindowRectEx(&r, style, FALSE, exStyle) != FALSE;
}

}  // namespace platform::dpi
