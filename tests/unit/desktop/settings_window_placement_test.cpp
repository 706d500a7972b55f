#include "desktop/settings_window_placement.h"

#include <gtest/gtest.h>

namespace zephlin {
namespace {

using platform::Rect;

DisplayInfo display(Rect monitor, Rect work, uint32_t dpi = 96, bool primary = true, std::string id = "A") {
    return DisplayInfo{std::move(id), monitor, work, dpi, primary};
}

// A 1920 x 1080 monitor with a 40 px panel on one edge and a 24 x 24 tray icon inside it.
struct PanelCase {
    const char* name;
    Rect work;
    Rect icon;
    Rect expected;
};

TEST(SettingsWindowRect, OpensBesideTheAnchorAwayFromThePanel) {
    const Rect monitor{0, 0, 1920, 1080};
    const PanelCase cases[] = {
        // Panel at the bottom: above the icon, centred on it, 8 px above, kept inside on the right.
        {"bottom", {0, 0, 1920, 1040}, {1800, 1048, 1824, 1072}, {1180, 492, 1920, 1032}},
        {"bottom, icon mid-screen", {0, 0, 1920, 1040}, {900, 1048, 924, 1072}, {542, 492, 1282, 1032}},
        // Panel at the top: below the icon.
        {"top", {0, 40, 1920, 1080}, {1800, 8, 1824, 32}, {1180, 48, 1920, 588}},
        // Panel on the left: right of the panel, centred vertically on the icon.
        {"left", {40, 0, 1920, 1080}, {8, 500, 32, 524}, {48, 242, 788, 782}},
        // Panel on the right: left of the panel.
        {"right", {0, 0, 1880, 1080}, {1888, 500, 1912, 524}, {1132, 242, 1872, 782}},
        // An icon near the top of a left panel: pushed down into the work area.
        {"left, icon at the top", {40, 0, 1920, 1080}, {8, 8, 32, 32}, {48, 0, 788, 540}},
    };
    for (const auto& c : cases) {
        auto rect = settings_window_rect({display(monitor, c.work)}, c.icon);
        ASSERT_TRUE(rect) << c.name;
        EXPECT_EQ(*rect, c.expected) << c.name;
    }
}

TEST(SettingsWindowRect, ScalesWithTheDisplaysDpi) {
    // 144 dpi: 1110 x 810 with a 12 px gap above the icon.
    auto rect = settings_window_rect({display({0, 0, 2880, 1620}, {0, 0, 2880, 1560}, 144)}, Rect{1500, 1570, 1536, 1606});
    ASSERT_TRUE(rect);
    EXPECT_EQ(*rect, (Rect{963, 1560 - 810 - 12, 963 + 1110, 1560 - 12}));
}

TEST(SettingsWindowRect, WithoutAnchorOrDisplay) {
    EXPECT_FALSE(settings_window_rect({}, std::nullopt));
    EXPECT_FALSE(settings_window_rect({}, Rect{0, 0, 1, 1}));
    // No anchor: the bottom-right corner of the primary display's work area.
    std::vector<DisplayInfo> two{display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}),
                                 display({1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}, 96, false, "B")};
    EXPECT_EQ(settings_window_rect(two, std::nullopt), (Rect{1180, 492, 1920, 1032}));
    // No panel at all: the nearest edge (right wins the tie with bottom), inside the work area.
    EXPECT_EQ(settings_window_rect({display({0, 0, 1920, 1080}, {0, 0, 1920, 1080})}, std::nullopt),
              (Rect{1171, 540, 1911, 1080}));
}

TEST(SettingsWindowRect, UsesTheDisplayNearestTheAnchor) {
    std::vector<DisplayInfo> two{display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}),
                                 display({1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}, 96, false, "B")};
    auto rect = settings_window_rect(two, Rect{2000, 1048, 2024, 1072});
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->left, 1920);  // pushed inside the second display's work area, not the first's
    EXPECT_EQ(rect->bottom, 1032);
}

TEST(SettingsWindowRect, WorkAreaNarrowerThanTheWindow) {
    auto rect = settings_window_rect({display({0, 0, 700, 500}, {0, 0, 700, 460})}, Rect{300, 470, 324, 494});
    ASSERT_TRUE(rect);
    EXPECT_EQ(*rect, (Rect{0, 0, 700, 460}));
}

TEST(SettingsWindowRect, ExtremeAnchorsDoNotOverflow) {
    auto rect = settings_window_rect({display({0, 0, 1920, 1080}, {0, 0, 1920, 1040})},
                                     Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->width(), 740);
    EXPECT_GE(rect->left, 0);
    EXPECT_LE(rect->bottom, 1040);
}

TEST(SettingsWindowAnchor, KeepsTheLastAnchor) {
    *settings_window_anchor().lock() = Rect{1, 2, 3, 4};
    EXPECT_EQ(settings_window_anchor().copy(), (Rect{1, 2, 3, 4}));
    *settings_window_anchor().lock() = std::nullopt;
    EXPECT_FALSE(settings_window_anchor().copy());
}

}  // namespace
}  // namespace zephlin
