#pragma once
// DPI helpers. The per-monitor functions exist from Windows 10 (1607); older systems fall back
// to the system DPI, so they are looked up at run time instead of being imported.
#include <windows.h>

namespace platform::dpi {

inline constexpr int kDesign = 96;  // layouts are written at this DPI

// The DPI the window is shown at (its monitor's, for a per-monitor aware program).
[[nodiscard]] int ForWindow(HWND hwnd) noexcept;

// The DPI a window is expected at before it exists: the system's.
[[nodiscard]] int ForSystem() noexcept;

// A monitor's effective DPI (Windows 8.1 and later); the system's where it cannot be known.
[[nodiscard]] int ForMonitor(HMONITOR monitor) noexcept;

// v at 96 DPI, at `dpi` (rounded as MulDiv does).
[[nodiscard]] inline int Scale(int v, int dpi) noexcept { return MulDiv(v, dpi, kDesign); }

// The window rectangle for a client rectangle, with the frame measured at `dpi`.
[[nodiscard]] bool AdjustWindowRectForDpi(RECT& r, DWORD style, DWORD exStyle, int dpi) noexcept;

}  // namespace platform::dpi
