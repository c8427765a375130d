#include "platform/placement.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tavirel::placement {
namespace {

// Squared distance from the point to the rectangle (0 inside); 64-bit, as screens are wide.
std::int64_t DistanceSquared(const Rect& r, Point p) {
    const std::int64_t dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - (r.right - 1) : 0;
    const std::int64_t dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - (r.bottom - 1) : 0;
    return dx * dx + dy * dy;
}

}  // namespace

std::size_t MonitorAt(const std::vector<Monitor>& monitors, Point p) {
    std::size_t best = 0;
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const std::int64_t d = DistanceSquared(monitors[i].bounds, p);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

Rect CentreIn(const Rect& work, int width, int height) {
    width = std::clamp(width, 0, std::max(work.Width(), 0));
    height = std::clamp(height, 0, std::max(work.Height(), 0));
    // Halves rounded down, as the system centres dialogs.
    const int left = work.left + (work.Width() - width) / 2;
    const int top = work.top + (work.Height() - height) / 2;
    return Rect{left, top, left + width, top + height};
}

}  // namespace tavirel::placement
