#include "desktop/desktop_placement_watch.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "platform/fake/fake_platform.h"

namespace zephlin {
namespace {

using platform::Rect;

DisplayInfo screen(std::string id, Rect monitor, Rect work, uint32_t dpi = 96, bool primary = false) {
    return DisplayInfo{std::move(id), monitor, work, dpi, primary};
}

const DisplayInfo kPrimary = screen("P", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true);
const CatWindowSize kLarge{396, 402, 1};

TEST(PlacementWatch, DockingOverDisplayLayouts) {
    struct Case {
        const char* name;
        std::vector<DisplayInfo> displays;
        std::optional<std::string> preferred;
        Rect expected;
    };
    const Case cases[] = {
        {"side by side, preferred right", {kPrimary, screen("R", {1920, 0, 3840, 1080}, {1920, 0, 3840, 1080})}, "R",
         {3840 - 420, 678, 3840 - 24, 1080}},
        {"stacked, preferred above", {kPrimary, screen("T", {0, -1080, 1920, 0}, {0, -1080, 1920, 0})}, "T",
         {1500, -402, 1896, 0}},
        {"mixed scale, preferred at 192 dpi",
         {kPrimary, screen("H", {1920, 0, 5760, 2160}, {1920, 0, 5760, 2100}, 192)}, "H",
         {5760 - 792 - 48, 2100 - 804, 5760 - 48, 2100}},
        {"negative origin left of the primary",
         {kPrimary, screen("L", {-2560, -200, 0, 1240}, {-2560, -200, 0, 1200})}, "L", {-420, 798, -24, 1200}},
        {"preferred unplugged: the primary", {kPrimary, screen("R", {1920, 0, 3840, 1080}, {1920, 0, 3840, 1080})},
         "gone", {1500, 638, 1896, 1040}},
        {"no primary flagged: the first in order",
         {screen("B", {1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}), screen("A", {0, 0, 1920, 1080}, {0, 0, 1920, 1080})},
         std::nullopt, {1500, 678, 1896, 1080}},
        {"panel on the left", {screen("P", {0, 0, 1920, 1080}, {64, 0, 1920, 1080}, 96, true)}, std::nullopt,
         {1500, 678, 1896, 1080}},
        {"panel on the top", {screen("P", {0, 0, 1920, 1080}, {0, 32, 1920, 1080}, 96, true)}, std::nullopt,
         {1500, 678, 1896, 1080}},
        {"panel on the right", {screen("P", {0, 0, 1920, 1080}, {0, 0, 1856, 1080}, 96, true)}, std::nullopt,
         {1436, 678, 1832, 1080}},
        {"panel at the bottom", {screen("P", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true)}, std::nullopt,
         {1500, 638, 1896, 1040}},
    };
    for (const auto& c : cases) {
        platform::FakeDisplays fake;
        fake.set_monitors(c.displays);
        EXPECT_EQ(dock_rect(list_displays(fake), c.preferred, kLarge), c.expected) << c.name;
    }
}

TEST(PlacementWatch, BadDisplayListsStillDockOnAUsableWorkArea) {
    platform::FakeDisplays fake;
    // Scale 0 reads as dpi 1: a tiny window, still inside the work area.
    fake.set_monitors({screen("P", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 0, true)});
    auto rect = dock_rect(list_displays(fake), std::nullopt, kLarge);
    ASSERT_TRUE(rect);
    EXPECT_EQ(*rect, (Rect{1916, 1036, 1920, 1040}));

    fake.set_monitors({});
    EXPECT_FALSE(dock_rect(list_displays(fake), std::nullopt, kLarge));  // nothing to dock on: nothing moves

    // A remembered place off every monitor comes back onto the nearest work area.
    std::vector<DisplayInfo> list{kPrimary};
    EXPECT_EQ(clamp_position(9000, -7000, 396, 402, 1.0, list), (std::pair<double, double>{1524, 0}));
    EXPECT_EQ(clamp_position(9000, -7000, 396, 402, 1.0, {}), (std::pair<double, double>{1524, 0}));
}

TEST(PlacementWatch, StoredPositionsConvertWithTheWindowsScaleOnMixedDisplays) {
    // The window's own scale turns stored logical x/y into screen pixels, whatever the dpi of
    // the display it lands on: GTK places windows in units of its one window scale.
    std::vector<DisplayInfo> list{kPrimary, screen("H", {1920, 0, 5760, 2160}, {1920, 0, 5760, 2160}, 192)};
    EXPECT_EQ(clamp_position(1000, 100, 396, 402, 2.0, list), (std::pair<double, double>{1000, 100}));  // on H
    EXPECT_EQ(clamp_position(3000, 100, 396, 402, 2.0, list), (std::pair<double, double>{2484, 100}));
    EXPECT_EQ(clamp_position(1000, 100, 396, 402, 1.0, list), (std::pair<double, double>{1000, 100}));  // on P
    EXPECT_EQ(clamp_position(1700, 900, 396, 402, 1.0, list), (std::pair<double, double>{1524, 638}));
}

TEST(PlacementWatch, WhenADisplayChangeReDocksTheCat) {
    const DisplayInfo right = screen("R", {1920, 0, 3840, 1080}, {1920, 0, 3840, 1080});
    DisplayInfo right_rescaled = right;
    right_rescaled.dpi = 144;
    DisplayInfo right_panel_moved = right;
    right_panel_moved.work = {1920, 40, 3840, 1080};
    const DisplayInfo third = screen("T", {3840, 0, 5760, 1080}, {3840, 0, 5760, 1080});
    const Rect on_primary{1500, 638, 1896, 1040}, on_right{3420, 678, 3816, 1080};
    using List = std::vector<DisplayInfo>;
    struct Case {
        const char* name;
        std::optional<Rect> window;
        List before, after;
        std::optional<std::string> preferred;
        bool redock;
    };
    const Case cases[] = {
        {"no preference, the cat's monitor stays", on_primary, {kPrimary, right}, {kPrimary}, std::nullopt, false},
        {"no preference, the cat's monitor removed", on_right, {kPrimary, right}, {kPrimary}, std::nullopt, true},
        {"preferred unplugged", on_right, {kPrimary, right}, {kPrimary}, "R", true},
        {"preferred plugged back", on_primary, {kPrimary}, {kPrimary, right}, "R", true},
        {"preferred rescaled", on_right, {kPrimary, right}, {kPrimary, right_rescaled}, "R", true},
        {"preferred work area changed", on_right, {kPrimary, right}, {kPrimary, right_panel_moved}, "R", true},
        {"another monitor added", on_right, {kPrimary, right}, {kPrimary, right, third}, "R", false},
        {"preferred missing before and after", on_primary, {kPrimary}, {kPrimary, third}, "R", false},
        {"window place unknown, no preference", std::nullopt, {kPrimary, right}, {kPrimary}, std::nullopt, false},
        {"window place unknown, preferred unplugged", std::nullopt, {kPrimary, right}, {kPrimary}, "R", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cat_needs_redock(c.window, c.before, c.after, c.preferred), c.redock) << c.name;
}

TEST(PlacementWatch, WatcherReportsRealChangesOnlyAndStopsAtShutdown) {
    const DisplayInfo right = screen("R", {1920, 0, 3840, 1080}, {1920, 0, 3840, 1080});
    using List = std::vector<DisplayInfo>;
    // What list_displays answers on each pass.
    std::vector<List> passes{{kPrimary, right}, {}, {kPrimary}, {kPrimary}, {}, {kPrimary, right}};
    size_t pass = 0;
    std::atomic<bool> shutting_down{false};
    FakeClock clock;
    int sleeps = 0;
    clock.on_sleep([&](auto) { ++sleeps; });
    std::vector<std::pair<List, List>> changes;
    run_display_watcher(
        {kPrimary, right}, shutting_down, clock,
        [&] {
            List now = passes[pass++];
            if (pass == passes.size()) shutting_down = true;
            return now;
        },
        [&](List before, List after) { changes.emplace_back(std::move(before), std::move(after)); });
    EXPECT_EQ(sleeps, int(passes.size()));  // one second before every look
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], (std::pair<List, List>{{kPrimary, right}, {kPrimary}}));
    EXPECT_EQ(changes[1], (std::pair<List, List>{{kPrimary}, {kPrimary, right}}));
}

TEST(PlacementWatch, ResizingKeepsTheBottomRightCornerInsideTheWorkArea) {
    std::vector<DisplayInfo> list{kPrimary};
    const CatWindowSize xs{178, 181, 0.45};
    struct Case {
        double x, y;
        CatWindowSize before, after;
        double ex, ey;
    };
    const Case cases[] = {
        {1500, 638, kLarge, xs, 1718, 859},
        {1718, 859, xs, kLarge, 1500, 638},
        {1800, 900, xs, kLarge, 1524, 638},  // would stick out: clamped
    };
    for (const auto& c : cases) {
        ZoomTask task = zoom_task_for(c.x, c.y, c.before, c.after, 1.0, list);
        EXPECT_EQ(std::tie(task.x, task.y), std::tie(c.ex, c.ey));
        EXPECT_EQ(std::tie(task.width, task.height, task.zoom), std::tie(c.after.width, c.after.height, c.after.scale));
    }
}

}  // namespace
}  // namespace zephlin
