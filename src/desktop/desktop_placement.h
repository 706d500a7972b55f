#pragma once
// Where the cat window goes: the display list in its fixed order, the cat
// window's size from the settings, docking at the bottom right of a display's
// work area, and clamping a remembered position into a work area.
//
// Rectangles are physical pixels (right and bottom exclusive); sizes and
// positions handed to windows are logical pixels (physical x 96 / dpi).

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/displays.h"
#include "platform/geometry.h"

namespace zephlin {

struct Settings;
namespace shell {
class ShellWindow;
}

// Logical size of the cat window and its page zoom, from the settings.
struct CatWindowSize {
    double width = 0;
    double height = 0;
    double scale = 1;
};

// One monitor: id, whole monitor, work area, effective dpi, primary flag.
using DisplayInfo = platform::Monitor;

inline constexpr double kCatBaseWidth = 396;
inline constexpr double kCatBaseHeight = 402;
inline constexpr int32_t kDockMargin = 24;  // logical pixels from the work area's right edge

// Double to 32 bits: saturating, NaN gives 0.
int32_t saturate_i32(double value);
// round() half away from zero, then saturated.
int32_t round_i32(double value);

// "large" 1.0, "medium" 0.8, "small" 0.6, "xs" 0.45, anything else 1.0.
CatWindowSize size_preset_dimensions(std::string_view size);
// A present, finite scale clamped to 0.5..1.3 wins over the size name.
CatWindowSize cat_window_size(std::optional<double> scale, std::string_view size);
CatWindowSize cat_window_size(const Settings& settings);

// Primary first, then by monitor left, monitor top, id.
bool display_before(const DisplayInfo& a, const DisplayInfo& b);
// The monitors with a usable monitor and work rectangle, dpi 0 read as 1, sorted.
std::vector<DisplayInfo> list_displays(const platform::Displays& displays);

// The entry with the id; else the first primary; else the first; null when empty.
const DisplayInfo* find_display(const std::vector<DisplayInfo>& list, std::optional<std::string_view> id);
uint64_t point_rect_distance_sq(const platform::Rect& rect, int32_t x, int32_t y);
const DisplayInfo* nearest_display(const std::vector<DisplayInfo>& list, int32_t x, int32_t y);

struct WorkAreaAtPoint {
    platform::Rect work;
    platform::Rect monitor;
};
// The monitor nearest the physical point; 0, 0, 1920, 1080 for both when there is none.
WorkAreaAtPoint work_area_at_point(const std::vector<DisplayInfo>& list, int32_t x, int32_t y);

// The docked rectangle on a display: the window scaled by dpi / 96 and kept
// within the work area, 24 logical px from its right edge, standing on its bottom.
platform::Rect docked_cat_rect(const DisplayInfo& display, const CatWindowSize& size);
// On the preferred display (else the primary, else the first); none for an empty list.
std::optional<platform::Rect> dock_rect(const std::vector<DisplayInfo>& list, std::optional<std::string_view> preferred,
                                        const CatWindowSize& size);

// A remembered logical position clamped into the work area under the window's
// centre; fractions are kept.
std::pair<double, double> clamp_position(double x, double y, double width, double height, double window_scale,
                                         const std::vector<DisplayInfo>& list);

// Window operations (the window's own thread rules apply).
double window_scale_or_one(const shell::ShellWindow& window);
void set_window_rect(shell::ShellWindow& window, const platform::Rect& rect);
void dock_cat_window(shell::ShellWindow& window, const Settings& settings, const std::vector<DisplayInfo>& list);
std::pair<double, double> clamp_to_work_area(const shell::ShellWindow& window, const std::vector<DisplayInfo>& list,
                                             double x, double y, double width, double height);

}  // namespace zephlin
