#include "desktop/desktop_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

#include "platform/fake/fake_platform.h"

namespace zephlin {
namespace {

using platform::Rect;

DisplayInfo display(std::string id, Rect monitor, Rect work, uint32_t dpi = 96, bool primary = false) {
    return DisplayInfo{std::move(id), monitor, work, dpi, primary};
}

TEST(Placement, CatWindowSizeFromScaleOrSizeName) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<double> scale;
        std::string size;
        CatWindowSize expected;
    };
    const Case cases[] = {
        {std::nullopt, "large", {396, 402, 1.0}},
        {std::nullopt, "medium", {317, 322, 0.8}},
        {std::nullopt, "small", {238, 241, 0.6}},
        {std::nullopt, "xs", {178, 181, 0.45}},
        {std::nullopt, "huge", {396, 402, 1.0}},
        {2.0, "xs", {515, 523, 1.3}},
        {0.1, "large", {198, 201, 0.5}},
        {0.75, "xs", {297, 302, 0.75}},
        {nan, "small", {238, 241, 0.6}},
        {std::numeric_limits<double>::infinity(), "xs", {178, 181, 0.45}},
    };
    for (const auto& c : cases) {
        auto size = cat_window_size(c.scale, c.size);
        EXPECT_EQ(std::tie(size.width, size.height, size.scale), std::tie(c.expected.width, c.expected.height, c.expected.scale))
            << c.size;
    }
}

TEST(Placement, DisplayOrderAndChoice) {
    platform::FakeDisplays fake;
    fake.set_monitors({
        display("B", {1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}),
        display("Z", {-1280, 0, 0, 1024}, {-1280, 0, 0, 1024}, 0),
        display("P", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true),
        display("A", {1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}),
        display("broken", {0, 0, 0, 0}, {0, 0, 0, 0}),
    });
    auto list = list_displays(fake);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].id, "P");
    EXPECT_EQ(list[1].id, "Z");
    EXPECT_EQ(list[1].dpi, 1u);  // a reported 0 reads as 1
    EXPECT_EQ(list[2].id, "A");  // equal edges: by id
    EXPECT_EQ(list[3].id, "B");

    EXPECT_EQ(find_display(list, "B")->id, "B");
    EXPECT_EQ(find_display(list, "gone")->id, "P");
    EXPECT_EQ(find_display(list, std::nullopt)->id, "P");
    std::vector<DisplayInfo> no_primary(list.begin() + 1, list.end());
    EXPECT_EQ(find_display(no_primary, "gone")->id, "Z");
    EXPECT_EQ(find_display({}, "P"), nullptr);

    EXPECT_EQ(nearest_display(list, 5000, 10)->id, "A");  // tie between A and B: the earlier
    EXPECT_EQ(nearest_display(list, -5, 5)->id, "Z");
    EXPECT_EQ(point_rect_distance_sq({0, 0, 10, 10}, 12, -3), 9u + 9u);
    EXPECT_EQ(work_area_at_point({}, 5, 5).work, (Rect{0, 0, 1920, 1080}));
}

TEST(Placement, DockingAtTheBottomRightOfTheWorkArea) {
    struct Case {
        const char* name;
        DisplayInfo display;
        CatWindowSize size;
        Rect expected;
    };
    const Case cases[] = {
        {"plain 1080p", display("P", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}), {396, 402, 1}, {1500, 678, 1896, 1080}},
        {"taskbar at the bottom", display("P", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}), {396, 402, 1},
         {1500, 638, 1896, 1040}},
        {"large at 144 dpi", display("P", {0, 0, 2880, 1620}, {0, 0, 2880, 1580}, 144), {396, 402, 1},
         {2880 - 594 - 36, 1580 - 603, 2880 - 36, 1580}},
        // 396 x 116 / 96 is exactly 478.5: it rounds up to 479.
        {"large at 116 dpi", display("P", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 116), {396, 402, 1},
         {1920 - 479 - 29, 1040 - 486, 1920 - 29, 1040}},
        {"second display", display("B", {1920, 100, 3200, 900}, {1920, 100, 3200, 900}), {178, 181, 0.45},
         {3200 - 178 - 24, 900 - 181, 3200 - 24, 900}},
        {"work area narrower than the cat", display("P", {0, 0, 300, 300}, {10, 20, 310, 320}), {396, 402, 1},
         {10, 20, 310, 320}},
    };
    for (const auto& c : cases) EXPECT_EQ(docked_cat_rect(c.display, c.size), c.expected) << c.name;

    std::vector<DisplayInfo> list{display("P", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 96, true),
                                  display("B", {1920, 0, 3840, 1080}, {1920, 0, 3840, 1080})};
    EXPECT_EQ(dock_rect(list, "B", {396, 402, 1})->left, 3840 - 396 - 24);
    EXPECT_EQ(dock_rect(list, "unplugged", {396, 402, 1})->left, 1920 - 396 - 24);
    EXPECT_FALSE(dock_rect({}, std::nullopt, {396, 402, 1}));
}

TEST(Placement, RememberedPositionIsClampedIntoTheWorkAreaUnderItsCentre) {
    std::vector<DisplayInfo> list{display("P", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true),
                                  display("B", {1920, 0, 3840, 1080}, {1920, 0, 3840, 1080})};
    struct Case {
        double x, y, scale;
        std::pair<double, double> expected;
    };
    const Case cases[] = {
        {100.5, 200.25, 1.0, {100.5, 200.25}},   // inside: unchanged, fractions kept
        {1700, 900, 1.0, {1524, 638}},           // past the bottom right of the primary
        {-500, -500, 1.0, {0, 0}},
        {3700, 500, 1.0, {3444, 500}},           // centre on the second display
        {100, 600, 2.0, {100, 118}},             // 2x: the work area is 960 x 520 logical
    };
    for (const auto& c : cases) EXPECT_EQ(clamp_position(c.x, c.y, 396, 402, c.scale, list), c.expected);
    // A window larger than the work area sits at its top left.
    EXPECT_EQ(clamp_position(50, 50, 3000, 3000, 1.0, list), (std::pair<double, double>{0, 0}));
}

}  // namespace
}  // namespace zephlin
