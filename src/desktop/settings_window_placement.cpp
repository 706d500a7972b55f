#include "desktop/settings_window_placement.h"

#include <algorithm>
#include <cstdlib>

namespace zephlin {

namespace {

// Integer halves toward zero, computed wide so extreme rectangles cannot overflow.
int64_t centre(int32_t low, int32_t high) { return int64_t(low) + (int64_t(high) - int64_t(low)) / 2; }

int32_t clamp_i32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// round(logical x dpi / 96), saturated, then kept within 1 .. limit.
int32_t scaled_length(int32_t logical, uint32_t dpi, int32_t limit) {
    int32_t v = round_i32(double(logical) * double(dpi) / 96.0);
    return std::max(std::min(v, limit), 1);
}

}  // namespace

PanelEdge panel_edge_near(const DisplayInfo& d, int32_t x, int32_t y) {
    const int64_t insets[4] = {
        int64_t(d.work.left) - d.monitor.left,
        int64_t(d.work.top) - d.monitor.top,
        int64_t(d.monitor.right) - d.work.right,
        int64_t(d.monitor.bottom) - d.work.bottom,
    };
    const int64_t distances[4] = {
        std::llabs(int64_t(x) - d.monitor.left),
        std::llabs(int64_t(y) - d.monitor.top),
        std::llabs(int64_t(d.monitor.right) - x),
        std::llabs(int64_t(d.monitor.bottom) - y),
    };
    int best = 0;
    for (int edge = 1; edge < 4; ++edge) {
        bool inset = insets[edge] >= 1;
        bool best_inset = insets[best] >= 1;
        if (inset != best_inset) {
            if (inset) best = edge;
            continue;
        }
        if (distances[edge] < distances[best]) best = edge;
    }
    return PanelEdge(best);
}

std::optional<platform::Rect> settings_window_rect(const std::vector<DisplayInfo>& list,
                                                   std::optional<platform::Rect> anchor) {
    const DisplayInfo* display =
        anchor ? nearest_display(list, clamp_i32(centre(anchor->left, anchor->right)),
                                 clamp_i32(centre(anchor->top, anchor->bottom)))
               : find_display(list, std::nullopt);
    if (!display) return std::nullopt;
    const platform::Rect& work = display->work;
    const platform::Rect& monitor = display->monitor;

    // The desktop offers no query for the panel's side: it is read from the work area's insets.
    const platform::Rect a = anchor.value_or(
        platform::Rect{monitor.right - 1, monitor.bottom - 1, monitor.right, monitor.bottom});
    const int64_t cx = centre(a.left, a.right);
    const int64_t cy = centre(a.top, a.bottom);
    const PanelEdge edge = panel_edge_near(*display, clamp_i32(cx), clamp_i32(cy));

    const int32_t width = scaled_length(kSettingsWindowWidth, display->dpi, work.width());
    const int32_t height = scaled_length(kSettingsWindowHeight, display->dpi, work.height());
    const int32_t gap = round_i32(double(kSettingsWindowGap) * double(display->dpi) / 96.0);

    int64_t x = 0, y = 0;
    switch (edge) {
        case PanelEdge::left:
            x = int64_t(std::max(a.right, work.left)) + gap;
            y = cy - height / 2;
            break;
        case PanelEdge::top:
            x = cx - width / 2;
            y = int64_t(std::max(a.bottom, work.top)) + gap;
            break;
        case PanelEdge::right:
            x = int64_t(std::min(a.left, work.right)) - width - gap;
            y = cy - height / 2;
            break;
        case PanelEdge::bottom:
            x = cx - width / 2;
            y = int64_t(std::min(a.top, work.bottom)) - height - gap;
            break;
    }
    x = std::clamp<int64_t>(x, work.left, int64_t(work.right) - width);
    y = std::clamp<int64_t>(y, work.top, int64_t(work.bottom) - height);
    return platform::Rect{int32_t(x), int32_t(y), int32_t(x + width), int32_t(y + height)};
}

Guarded<std::optional<platform::Rect>>& settings_window_anchor() {
    static Guarded<std::optional<platform::Rect>> slot;
    return slot;
}

}  // namespace zephlin
