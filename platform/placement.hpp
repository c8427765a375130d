#pragma once
// Where a window opens: centred in the work area of one monitor, the one that holds the mouse
// pointer, wholly inside it. Portable: the Win32 side (platform/forms.cpp) gives the monitors.
#include <cstddef>
#include <vector>

namespace tavirel::placement {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    [[nodiscard]] int Width() const noexcept { return right - left; }
    [[nodiscard]] int Height() const noexcept { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
    int x = 0, y = 0;
};

struct Monitor {
    Rect bounds;  // the whole monitor, in virtual-screen pixels
    Rect work;    // without the taskbar and docked bars
};

// The monitor that holds the point, or else the nearest one (as MonitorFromPoint with
// MONITOR_DEFAULTTONEAREST); monitors must not be empty.
[[nodiscard]] std::size_t MonitorAt(const std::vector<Monitor>& monitors, Point p);

// A width x height window centred in `work`; larger than it, it is made as large as the work
// area, so that it is always wholly inside (its title bar on the screen).
[[nodiscard]] Rect CentreIn(const Rect& work, int width, int height);

}  // namespace tavirel::placement
