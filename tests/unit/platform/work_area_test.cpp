// The work area of a monitor from the desktop's published work area and the struts of its docks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/work_area.h"

namespace zephlin::platform::linux_x11 {
namespace {

constexpr int32_t kRootW = 3200, kRootH = 1080;  // two monitors side by side
const Rect kLeft{0, 0, 1920, 1080}, kRight{1920, 56, 3200, 1080};  // the right one 1280 x 1024, at the bottom

// _NET_WM_STRUT_PARTIAL: widths left, right, top, bottom, then the span of each band.
std::vector<uint32_t> partial(uint32_t l, uint32_t r, uint32_t t, uint32_t b, uint32_t ls = 0, uint32_t le = 0,
                              uint32_t rs = 0, uint32_t re = 0, uint32_t ts = 0, uint32_t te = 0, uint32_t bs = 0,
                              uint32_t be = 0) {
    return {l, r, t, b, ls, le, rs, re, ts, te, bs, be};
}

TEST(StrutBands, PropertiesBecomeBandsWithinTheRoot) {
    struct Case {
        std::string what;
        std::vector<uint32_t> values;
        std::vector<Reserved> bands;
    };
    const std::vector<Case> cases = {
        {"a bar along the bottom of the left monitor (last column inclusive)", partial(0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1919),
         {{Edge::bottom, {0, 1060, 1920, 1080}}}},
        {"a bar that gives its end as one past the last column", partial(0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1920),
         {{Edge::bottom, {0, 1060, 1921, 1080}}}},
        {"a panel on the left and one on top", partial(48, 0, 30, 0, 100, 899, 0, 0, 0, 3199),
         {{Edge::left, {0, 100, 48, 900}}, {Edge::top, {0, 0, 3200, 30}}}},
        {"a right-hand dock", partial(0, 64, 0, 0, 0, 0, 56, 1079), {{Edge::right, {3136, 56, 3200, 1080}}}},
        {"the older strut runs along the whole edge", {0, 0, 0, 30}, {{Edge::bottom, {0, 1050, 3200, 1080}}}},
        {"widths and spans past the root are cut to it", partial(0, 0, 0, 5000, 0, 0, 0, 0, 0, 0, 3000, 0xffffffff),
         {{Edge::bottom, {3000, 0, 3200, 1080}}}},
        {"a span that ends before it starts keeps nothing", partial(0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 900, 100), {}},
        {"a span that starts past the root keeps nothing", partial(0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 4000, 4100), {}},
        {"no widths keep nothing", partial(0, 0, 0, 0, 0, 1079, 0, 1079, 0, 3199, 0, 3199), {}},
        {"a property of another length is no strut", {0, 0, 0, 20, 0, 0}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(strut_bands(c.values, kRootW, kRootH), c.bands) << c.what;
    EXPECT_TRUE(strut_bands(std::vector<uint32_t>{0, 0, 0, 20}, 0, 0).empty()) << "no root";
}

TEST(WorkArea, PublishedAreaLessTheStrutsItLeavesOut) {
    const auto bottom_bar = strut_bands(partial(0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1919), kRootW, kRootH);
    const auto right_bar = strut_bands(partial(0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 1920, 3199), kRootW, kRootH);
    const auto whole_bottom = strut_bands(std::vector<uint32_t>{0, 0, 0, 30}, kRootW, kRootH);
    const auto inner_dock = strut_bands(partial(1968, 0, 0, 0, 56, 1079), kRootW, kRootH);
    std::vector<Reserved> both = bottom_bar;
    both.insert(both.end(), right_bar.begin(), right_bar.end());
    struct Case {
        std::string what;
        Rect monitor;
        std::optional<Rect> published;
        std::vector<Reserved> reserved;
        Rect work;
    };
    const std::vector<Case> cases = {
        {"nothing published, no docks: the monitor", kLeft, std::nullopt, {}, kLeft},
        {"nothing published (a tiling manager): the bar's strut", kLeft, std::nullopt, bottom_bar, {0, 0, 1920, 1060}},
        {"published with the bar", kLeft, Rect{0, 0, 3200, 1060}, bottom_bar, {0, 0, 1920, 1060}},
        {"published before the bar came", kLeft, Rect{0, 0, 3200, 1080}, bottom_bar, {0, 0, 1920, 1060}},
        {"a panel of the manager's own, known only from the published area", kLeft, Rect{0, 24, 3200, 1080}, bottom_bar,
         {0, 24, 1920, 1060}},
        {"a bar on the other monitor leaves this one alone", kLeft, std::nullopt, right_bar, kLeft},
        {"a bar on the lower edge of the shorter monitor", kRight, std::nullopt, both, {1920, 56, 3200, 1050}},
        {"a dock on the inner edge of the right monitor, which one desktop rectangle cannot describe", kRight,
         Rect{0, 0, 3200, 1080}, inner_dock, {1968, 56, 3200, 1080}},
        {"the same dock's band crosses the whole left monitor: that one keeps its area", kLeft, Rect{0, 0, 3200, 1080},
         inner_dock, kLeft},
        {"the older strut cuts every monitor along its edge", kRight, std::nullopt, whole_bottom, {1920, 56, 3200, 1050}},
        {"a published area that misses the monitor says nothing about it", kRight, Rect{0, 0, 1920, 1080}, {}, kRight},
        {"bands that would leave nothing leave the published area", kLeft, Rect{0, 0, 3200, 1060},
         strut_bands(partial(0, 0, 0, 1080, 0, 0, 0, 0, 0, 0, 0, 1919), kRootW, kRootH), {0, 0, 1920, 1060}},
    };
    for (const Case& c : cases) EXPECT_EQ(work_area(c.monitor, c.published, c.reserved), c.work) << c.what;
}

}  // namespace
}  // namespace zephlin::platform::linux_x11
