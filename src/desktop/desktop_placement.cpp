#include "desktop/desktop_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/settings.h"
#include "shell/shell.h"

namespace zephlin {

int32_t saturate_i32(double value) {
    if (std::isnan(value)) return 0;
    if (value <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (value >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(value);
}

int32_t round_i32(double value) { return saturate_i32(std::round(value)); }

CatWindowSize size_preset_dimensions(std::string_view size) {
    double scale = size == "medium" ? 0.8 : size == "small" ? 0.6 : size == "xs" ? 0.45 : 1.0;
    return {double(round_i32(kCatBaseWidth * scale)), double(round_i32(kCatBaseHeight * scale)), scale};
}

CatWindowSize cat_window_size(std::optional<double> scale, std::string_view size) {
    if (scale && std::isfinite(*scale)) {
        double s = std::clamp(*scale, 0.5, 1.3);
        return {double(round_i32(kCatBaseWidth * s)), double(round_i32(kCatBaseHeight * s)), s};
    }
    return size_preset_dimensions(size);
}

CatWindowSize cat_window_size(const Settings& settings) { return cat_window_size(settings.scale, settings.size); }

bool display_before(const DisplayInfo& a, const DisplayInfo& b) {
    if (a.primary != b.primary) return a.primary;
    if (a.monitor.left != b.monitor.left) return a.monitor.left < b.monitor.left;
    if (a.monitor.top != b.monitor.top) return a.monitor.top < b.monitor.top;
    return a.id < b.id;
}

std::vector<DisplayInfo> list_displays(const platform::Displays& displays) {
    std::vector<DisplayInfo> list;
    for (auto m : displays.monitors()) {
        if (m.monitor.width() <= 0 || m.monitor.height() <= 0 || m.work.width() <= 0 || m.work.height() <= 0) continue;
        if (m.dpi == 0) m.dpi = 1;
        list.push_back(std::move(m));
    }
    std::stable_sort(list.begin(), list.end(), display_before);
    return list;
}

const DisplayInfo* find_display(const std::vector<DisplayInfo>& list, std::optional<std::string_view> id) {
    if (list.empty()) return nullptr;
    if (id)
        for (const auto& d : list)
            if (d.id == *id) return &d;
    for (const auto& d : list)
        if (d.primary) return &d;
    return &list.front();
}

uint64_t point_rect_distance_sq(const platform::Rect& r, int32_t x, int32_t y) {
    int64_t dx = std::max({int64_t(x) - r.right + 1, int64_t(r.left) - x, int64_t(0)});
    int64_t dy = std::max({int64_t(y) - r.bottom + 1, int64_t(r.top) - y, int64_t(0)});
    return uint64_t(dx) * uint64_t(dx) + uint64_t(dy) * uint64_t(dy);
}

const DisplayInfo* nearest_display(const std::vector<DisplayInfo>& list, int32_t x, int32_t y) {
    const DisplayInfo* best = nullptr;
    uint64_t best_distance = 0;
    for (const auto& d : list) {
        uint64_t distance = point_rect_distance_sq(d.monitor, x, y);
        if (!best || distance < best_distance) {
            best = &d;
            best_distance = distance;
        }
    }
    return best;
}

WorkAreaAtPoint work_area_at_point(const std::vector<DisplayInfo>& list, int32_t x, int32_t y) {
    if (const DisplayInfo* d = nearest_display(list, x, y)) return {d->work, d->monitor};
    platform::Rect fallback{0, 0, 1920, 1080};
    return {fallback, fallback};
}

platform::Rect docked_cat_rect(const DisplayInfo& display, const CatWindowSize& size) {
    const platform::Rect& work = display.work;
    // Multiplied before dividing: w x dpi / 96 is exact where w x (dpi / 96)
    // can land just below a half and round the wrong way.
    const double dpi = double(display.dpi);
    int32_t width = std::clamp(round_i32(size.width * dpi / 96.0), 1, std::max(1, work.width()));
    int32_t height = std::clamp(round_i32(size.height * dpi / 96.0), 1, std::max(1, work.height()));
    int32_t margin = round_i32(kDockMargin * dpi / 96.0);
    int32_t x = std::max(saturate_i32(double(work.right) - width - margin), work.left);
    int32_t y = work.bottom - height;
    return {x, y, saturate_i32(double(x) + width), work.bottom};
}

std::optional<platform::Rect> dock_rect(const std::vector<DisplayInfo>& list, std::optional<std::string_view> preferred,
                                        const CatWindowSize& size) {
    const DisplayInfo* display = find_display(list, preferred);
    if (!display) return std::nullopt;
    return docked_cat_rect(*display, size);
}

std::pair<double, double> clamp_position(double x, double y, double width, double height, double s,
                                         const std::vector<DisplayInfo>& list) {
    int32_t cx = round_i32((x + width / 2) * s);
    int32_t cy = round_i32((y + height / 2) * s);
    platform::Rect work = work_area_at_point(list, cx, cy).work;
    double min_x = work.left / s, max_x = work.right / s - width;
    double min_y = work.top / s, max_y = work.bottom / s - height;
    double nx = max_x < min_x ? min_x : std::min(std::max(x, min_x), max_x);
    double ny = max_y < min_y ? min_y : std::min(std::max(y, min_y), max_y);
    return {nx, ny};
}

double window_scale_or_one(const shell::ShellWindow& window) {
    auto scale = window.scale_factor();
    return scale && std::isfinite(*scale) && *scale > 0 ? *scale : 1.0;
}

void set_window_rect(shell::ShellWindow& window, const platform::Rect& rect) { window.set_outer_rect(rect); }

void dock_cat_window(shell::ShellWindow& window, const Settings& settings, const std::vector<DisplayInfo>& list) {
    if (auto rect = dock_rect(list, settings.preferred_display, cat_window_size(settings))) set_window_rect(window, *rect);
}

std::pair<double, double> clamp_to_work_area(const shell::ShellWindow& window, const std::vector<DisplayInfo>& list,
                                             double x, double y, double width, double height) {
    return clamp_position(x, y, width, height, window_scale_or_one(window), list);
}

}  // namespace zephlin
