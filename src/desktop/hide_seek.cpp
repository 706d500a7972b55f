#include "desktop/hide_seek.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "base/json.h"

namespace zephlin {

using platform::Point;
using platform::Rect;

HideSeekMessage hide_seek_message(HideSeekSignal signal) {
    HideSeekMessage message;
    switch (signal) {
        case HideSeekSignal::pause_changed:
        case HideSeekSignal::recall: message.kind = HideSeekMessage::Kind::pause_changed; break;
        case HideSeekSignal::visibility_changed:
        case HideSeekSignal::settings_changed: message.kind = HideSeekMessage::Kind::visibility_changed; break;
    }
    return message;
}

void send_hide_seek_signal(AppState& state, HideSeekSignal signal) {
    if (auto channel = state.hide_seek_tx) channel->send(hide_seek_message(signal));
}

namespace {

bool overlaps(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

struct Print {
    int64_t x = 0;
    int64_t y = 0;
    int angle = 0;
};

struct Direction {
    int ex = 0;
    int ey = 0;
};

int angle_of(Direction d) {
    if (d.ex < 0) return 90;
    if (d.ex > 0) return -90;
    return d.ey < 0 ? 180 : 0;
}

// Lays n prints leading away from the icon in direction d; none when one does not fit.
std::optional<std::vector<Print>> lay_trail(const platform::DesktopScan& scan, const Rect& icon, const Rect& monitor,
                                            int64_t dpi, Point mid, Direction d, int n, bool avoid_items) {
    const int64_t sx = d.ex > 0 ? icon.right : d.ex < 0 ? icon.left : mid.x;
    const int64_t sy = d.ey > 0 ? icon.bottom : d.ey < 0 ? icon.top : mid.y;
    const int64_t u = (11 * dpi + 48) / 96;
    std::vector<Print> prints;
    for (int k = n - 1; k >= 0; --k) {
        const int64_t along = ((16 * k + 13) * dpi + 48) / 96;
        const int64_t lateral = k % 2 == 1 ? (3 * dpi + 48) / 96 : (-3 * dpi + 48) / 96;
        const int64_t x = sx + d.ex * along - d.ey * lateral;
        const int64_t y = sy + d.ex * lateral + d.ey * along;
        if (x - u < monitor.left || x + u > int64_t(monitor.right) - 1) return std::nullopt;
        if (y - u < monitor.top || y + u > int64_t(monitor.bottom) - 1) return std::nullopt;
        const Rect box{int32_t(x - u), int32_t(y - u), int32_t(x + u + 1), int32_t(y + u + 1)};
        if (overlaps(box, icon)) return std::nullopt;
        if (avoid_items && std::any_of(scan.item_rects.begin(), scan.item_rects.end(),
                                       [&box](const Rect& item) { return overlaps(box, item); }))
            return std::nullopt;
        prints.push_back({x, y, angle_of(d)});
    }
    return prints;
}

}  // namespace

std::optional<OverlaySpec> prints_layout(const platform::DesktopScan& scan, const platform::DesktopIcon& icon,
                                         Point point) {
    if (!scan.icons_visible) return std::nullopt;
    const Rect& t = icon.rect;
    const int64_t dpi = std::max<uint32_t>(icon.dpi, 96);
    const Point mid{int32_t((int64_t(t.left) + t.right) / 2), int32_t((int64_t(t.top) + t.bottom) / 2)};
    const int64_t dx = int64_t(point.x) - mid.x;
    const int64_t dy = int64_t(point.y) - mid.y;
    const int sx = dx < 0 ? -1 : 1;
    const int sy = dy < 0 ? -1 : 1;
    std::array<Direction, 4> directions;
    if (std::llabs(dx) < std::llabs(dy))
        directions = {Direction{0, sy}, Direction{sx, 0}, Direction{0, -sy}, Direction{-sx, 0}};
    else
        directions = {Direction{sx, 0}, Direction{0, sy}, Direction{-sx, 0}, Direction{0, -sy}};

    std::optional<std::vector<Print>> trail;
    struct Pass {
        bool avoid_items;
        std::array<int, 3> lengths;
        int count;
    };
    for (const Pass& pass : {Pass{true, {4, 3, 2}, 3}, Pass{false, {3, 2, 0}, 2}}) {
        for (const Direction& d : directions) {
            for (int i = 0; i < pass.count && !trail; ++i)
                trail = lay_trail(scan, t, icon.monitor, dpi, mid, d, pass.lengths[size_t(i)], pass.avoid_items);
            if (trail) break;
        }
        if (trail) break;
    }
    if (!trail) return std::nullopt;

    const int64_t q = (12 * dpi + 95) / 96;
    int64_t min_x = trail->front().x, max_x = min_x, min_y = trail->front().y, max_y = min_y;
    for (const Print& p : *trail) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    const Rect rect{int32_t(min_x - q), int32_t(min_y - q), int32_t(max_x + q), int32_t(max_y + q)};
    Json prints = Json::array();
    for (const Print& p : *trail)
        prints.push_back(Json::array({double(p.x - rect.left) / rect.width(), double(p.y - rect.top) / rect.height(),
                                      p.angle}));
    return OverlaySpec{
        .script = "window.drawPrints?.(" + prints.dump() + ")",
        .rect = rect,
        .anchor = scan.desktop_root,
        .topmost = false,
    };
}

std::string folder_cat_script(std::string_view pose, uint64_t preset, std::string_view skin_json) {
    return "window.drawFolderCat?.(" + Json(std::string(pose)).dump() + "," + std::to_string(preset) + "," +
           std::string(skin_json) + ",null)";
}

}  // namespace zephlin
