// The settings window's size at creation, from the work area in logical pixels.

#include "commands/side_windows.h"

#include <gtest/gtest.h>

namespace zephlin {
namespace {

TEST(SideWindows, SettingsInnerSizeFollowsTheWorkAreaInLogicalPixels) {
    struct Case {
        platform::Rect work;
        uint32_t dpi;
        InnerSize expected;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1040}, 96, {820, 620}},
        {{0, 0, 1366, 728}, 96, {820, 620}},
        {{0, 0, 1280, 680}, 144, {1280 / 1.5 - 40, 460}},
        {{0, 0, 600, 400}, 96, {640, 460}},
        {{0, 0, 3840, 2160}, 192, {820, 620}},
    };
    for (const auto& c : cases) {
        DisplayInfo d{"A", c.work, c.work, c.dpi, true};
        InnerSize size = settings_inner_size(&d);
        EXPECT_DOUBLE_EQ(size.width, c.expected.width) << c.work.right << "@" << c.dpi;
        EXPECT_DOUBLE_EQ(size.height, c.expected.height) << c.work.right << "@" << c.dpi;
    }
    EXPECT_EQ(settings_inner_size(nullptr), (InnerSize{820, 620}));
}

}  // namespace
}  // namespace zephlin
