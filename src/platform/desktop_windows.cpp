#include "platform/desktop_windows.h"

namespace zephlin::platform {

std::optional<Rect> foreign_window_rect(const ForeignWindowFacts& w, uint32_t own_pid, uint32_t ignored_pid) {
    if (w.pid != 0 && (w.pid == own_pid || w.pid == ignored_pid)) return std::nullopt;
    if (!w.viewable || w.minimised || w.other_desktop) return std::nullopt;
    if (w.click_through || w.fully_transparent || w.shell_window) return std::nullopt;
    if (!w.rect) return std::nullopt;
    const int64_t width = int64_t(w.rect->right) - w.rect->left;
    const int64_t height = int64_t(w.rect->bottom) - w.rect->top;
    if (width <= 0 || height <= 0) return std::nullopt;
    // Small windows (and small floating tool windows) are badges and palettes, not things
    // that hide what lies under them.
    const int64_t min_width = w.tool_window ? 260 : 140;
    const int64_t min_height = w.tool_window ? 100 : 90;
    if (width < min_width || height < min_height) return std::nullopt;
    return w.rect;
}

bool any_covers(const std::vector<Rect>& rects, Point p, const std::optional<Rect>& area) {
    for (const Rect& r : rects) {
        if (r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom) return true;
        if (area && r.left < area->right && r.right > area->left && r.top < area->bottom && r.bottom > area->top)
            return true;
    }
    return false;
}

}  // namespace zephlin::platform
