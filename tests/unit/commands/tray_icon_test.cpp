// Where a tray click anchors the settings window, and the remembered right click.

#include "commands/tray_icon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/settings.h"
#include "support/ui_language_state.h"

namespace zephlin {
namespace {

using platform::Rect;

TEST(TrayAnchor, IconRectangleOrClickPoint) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double x, y;
        std::optional<Rect> icon;
        Rect expected;
    };
    const Case cases[] = {
        {"inside the icon", 110, 1050, Rect{100, 1040, 124, 1064}, {100, 1040, 124, 1064}},
        {"2 px right of it", 125, 1050, Rect{100, 1040, 124, 1064}, {100, 1040, 124, 1064}},
        {"3 px right of it", 126, 1050, Rect{100, 1040, 124, 1064}, {126, 1050, 127, 1051}},
        {"no icon rectangle", 10.5, -2.5, std::nullopt, {11, -3, 12, -2}},
        {"empty icon rectangle", 5, 5, Rect{5, 5, 5, 29}, {5, 5, 6, 6}},
        {"NaN point", nan, nan, std::nullopt, {0, 0, 1, 1}},
        {"far away", 1e12, -1e12, std::nullopt, {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN + 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(tray_anchor_rect(c.x, c.y, c.icon), c.expected) << c.name;
}

TEST(TrayAnchor, RightClickCountsForSixtySecondsAndIsTakenOnce) {
    using namespace std::chrono;
    const auto t0 = steady_clock::now();
    const Rect anchor{1, 2, 3, 4};
    const std::pair<steady_clock::duration, bool> cases[] = {
        {seconds(0), true}, {milliseconds(59999), true}, {seconds(60), false}, {-seconds(5), true}};
    for (const auto& [age, counts] : cases) {
        *tray_click_slot().lock() = TrayClick{t0, anchor};
        EXPECT_EQ(take_recent_tray_click(t0 + age), counts ? std::optional(anchor) : std::nullopt);
        EXPECT_FALSE(*tray_click_slot().lock());  // taken whether it counted or not
    }
    EXPECT_EQ(take_recent_tray_click(t0), std::nullopt);
}

class TrayTooltip : public testing::UiLanguageState {};

TEST_F(TrayTooltip, NamesTheCatAsPlainText) {
    set_ui_language("en");
    Settings s;
    EXPECT_EQ(tray_tooltip_text(s), "Zephlin (right-click for menu)");
    s.catName = "Mochi";
    EXPECT_EQ(tray_tooltip_text(s), "Zephlin \xC2\xB7 Mochi");
}

TEST(TrayImage, BuiltInPicturesDecode) {
    auto tray = tray_icon_image();
    ASSERT_TRUE(tray) << tray.error();
    EXPECT_EQ(tray->width, 512u);
    EXPECT_EQ(tray->rgba.size(), 512u * 512u * 4u);
    EXPECT_EQ(tray->rgba[3], 0);  // a transparent corner
    const size_t centre = (256u * 512u + 256u) * 4u;
    EXPECT_EQ(tray->rgba[centre + 3], 255);
    auto window = window_icon_image();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->width, 128u);
    EXPECT_FALSE(decode_png("not a png"));
}

}  // namespace
}  // namespace zephlin
