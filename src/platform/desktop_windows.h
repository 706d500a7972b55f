#pragma once
// Other programs' top-level windows: whether one covers a point or a rectangle, and the
// screen geometry of a window by its native handle. Readable from any thread; each call
// asks the window system afresh (nothing is cached), so callers poll at their own pace.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/geometry.h"

namespace zephlin::platform {

// What the window system tells of one top-level window, before any filter.
struct ForeignWindowFacts {
    uint32_t pid = 0;             // 0 when the window does not say
    bool viewable = true;         // mapped and on screen
    bool minimised = false;
    bool other_desktop = false;   // on a virtual desktop other than the current one
    bool click_through = false;   // takes no pointer input
    bool fully_transparent = false;
    bool shell_window = false;    // the desktop, a panel or dock, a tooltip or notification
    bool tool_window = false;     // a utility or toolbar window, or one kept off the taskbar
    std::optional<Rect> rect;     // outer frame on screen, physical pixels
};

// The rectangle a window counts with when it can cover something, or none when it is passed
// over: this program's own windows (`own_pid`), windows of `ignored_pid` (0: none), hidden,
// minimised, on another desktop, click-through, fully transparent, shell windows, empty, and
// windows smaller than 140 x 90 (260 x 100 for tool windows).
std::optional<Rect> foreign_window_rect(const ForeignWindowFacts& window, uint32_t own_pid, uint32_t ignored_pid);

// Whether one of `rects` contains `point`, or overlaps `area` when one is given.
bool any_covers(const std::vector<Rect>& rects, Point point, const std::optional<Rect>& area);

class DesktopWindows {
public:
    virtual ~DesktopWindows() = default;

    // True when a window of another program covers `point`, or overlaps `area` when one is
    // given. Windows of `ignored_pid` (0: none) are left out too. False when the window
    // system cannot be asked.
    virtual bool covered_by_other_window(Point point, const std::optional<Rect>& area = std::nullopt,
                                         uint32_t ignored_pid = 0) = 0;
    // The outer rectangle of a window (its frame included) on screen; none when unknown.
    virtual std::optional<Rect> window_rect(uint64_t handle) = 0;
    // The window's client area on screen; none when unknown.
    virtual std::optional<Rect> client_rect_on_screen(uint64_t handle) = 0;
    // Shown on screen and not minimised; none when unknown.
    virtual std::optional<bool> window_shown(uint64_t handle) = 0;

    // The three above at once; an implementation may ask the window system in one go.
    struct Geometry {
        std::optional<Rect> outer;
        std::optional<Rect> client;
        std::optional<bool> shown;
    };
    virtual Geometry window_geometry(uint64_t handle) {
        return {window_rect(handle), client_rect_on_screen(handle), window_shown(handle)};
    }
    // The caller will not ask window_geometry for a while: what an implementation watches to
    // keep the last answer may stop.
    virtual void stop_geometry_watch() {}
};

}  // namespace zephlin::platform
