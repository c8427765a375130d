#include "platform/placement.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace tavirel::placement;

namespace {

// Two 1920x1080 screens side by side, the taskbar 40 px high along the bottom of the first.
const std::vector<Monitor> kSideBySide = {
    {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
    {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}},
};
// A 2560x1440 screen and, to its left and lower, a 1280x1024 one; the taskbar on the left of the second.
const std::vector<Monitor> kOffset = {
    {{0, 0, 2560, 1440}, {0, 0, 2560, 1400}},
    {{-1280, 300, 0, 1324}, {-1220, 300, 0, 1324}},
};

TEST(Placement, TheMonitorOfThePointOrTheNearest) {
    struct Case {
        const std::vector<Monitor>* monitors;
        Point p;
        std::size_t monitor;
    } const cases[] = {
        {&kSideBySide, {100, 100}, 0},
        {&kSideBySide, {1919, 1079}, 0},
        {&kSideBySide, {1920, 0}, 1},  // right and bottom edges belong to the next
        {&kSideBySide, {3839, 500}, 1},
        {&kSideBySide, {5000, 500}, 1},   // beyond every monitor: the nearest
        {&kSideBySide, {-10, -10}, 0},
        {&kOffset, {-640, 800}, 1},
        {&kOffset, {-640, 100}, 1},      // above the second, left of the first: nearer the second
        {&kOffset, {-5, 1400}, 0},
        {&kOffset, {-100, 1330}, 1},
        {&kOffset, {10, 1400}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(MonitorAt(*c.monitors, c.p), c.monitor) << c.p.x << "," << c.p.y;
}

TEST(Placement, CentredWhollyInsideTheWorkArea) {
    struct Case {
        Rect work;
        int width, height;
        Rect placed;
    } const cases[] = {
        {{0, 0, 1920, 1040}, 556, 312, {682, 364, 1238, 676}},
        {{1920, 0, 3840, 1080}, 556, 312, {2602, 384, 3158, 696}},
        {{-1220, 300, 0, 1324}, 834, 468, {-1027, 578, -193, 1046}},
        {{0, 0, 1920, 1040}, 557, 313, {681, 363, 1238, 676}},  // odd sizes: halves rounded down
        // Larger than the work area: as large as it, in it.
        {{0, 0, 800, 560}, 1112, 624, {0, 0, 800, 560}},
        {{0, 0, 1024, 728}, 1112, 500, {0, 114, 1024, 614}},
        {{100, 50, 100, 50}, 556, 312, {100, 50, 100, 50}},
    };
    for (const Case& c : cases) {
        const Rect r = CentreIn(c.work, c.width, c.height);
        EXPECT_EQ(r, c.placed) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        EXPECT_TRUE(r.left >= c.work.left && r.top >= c.work.top && r.right <= c.work.right && r.bottom <= c.work.bottom);
    }
}

}  // namespace
