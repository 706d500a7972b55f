// Other programs' windows on X11, through the window manager's EWMH properties, over an xcb
// connection of our own: any thread may ask, and errors come back as values instead of
// going through Xlib's process-wide error handler (which GDK owns).

#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/linux/linux_platform.h"
#include "platform/linux/xcb_ewmh_client.h"

namespace zephlin::platform::linux_gtk {

namespace {
// Apart from the atoms of the other X11 sources, which a batched build compiles in one unit.
namespace desktop_windows {

enum AtomId : size_t {
    ClientListStacking, WmPid, WmState, StateHidden, StateSkipTaskbar, WmWindowType, TypeDesktop, TypeDock,
    TypeTooltip, TypeNotification, TypeUtility, TypeToolbar, TypeMenu, FrameExtents, WmDesktop, CurrentDesktop,
    WindowOpacity, AtomCount
};

constexpr std::array<std::string_view, AtomCount> kAtomNames = {
    "_NET_CLIENT_LIST_STACKING", "_NET_WM_PID", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU", "_NET_FRAME_EXTENTS", "_NET_WM_DESKTOP",
    "_NET_CURRENT_DESKTOP", "_NET_WM_WINDOW_OPACITY",
};

constexpr uint32_t kAllDesktops = 0xFFFFFFFF;

class X11DesktopWindows final : public DesktopWindows, XcbEwmhClient<AtomCount> {
public:
    bool covered_by_other_window(Point point, const std::optional<Rect>& area, uint32_t ignored_pid) override {
        std::lock_guard lock(mutex_);
        if (!connect()) return false;
        const uint32_t own_pid = uint32_t(getpid());
        std::vector<Rect> rects;
        const auto current_desktop = cardinal(root_, atoms_[CurrentDesktop]);
        for (xcb_window_t window : client_list()) {
            if (auto r = foreign_window_rect(facts(window, current_desktop), own_pid, ignored_pid)) rects.push_back(*r);
        }
        return any_covers(rects, point, area);
    }

    std::optional<Rect> window_rect(uint64_t handle) override {
        std::lock_guard lock(mutex_);
        if (!connect() || handle == 0 || handle > UINT32_MAX) return std::nullopt;
        return outer_rect(xcb_window_t(handle));
    }

    std::optional<Rect> client_rect_on_screen(uint64_t handle) override {
        std::lock_guard lock(mutex_);
        if (!connect() || handle == 0 || handle > UINT32_MAX) return std::nullopt;
        return client_rect(xcb_window_t(handle));
    }

    std::optional<bool> window_shown(uint64_t handle) override {
        std::lock_guard lock(mutex_);
        if (!connect() || handle == 0 || handle > UINT32_MAX) return std::nullopt;
        const auto window = xcb_window_t(handle);
        auto attributes = own(xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
        if (!attributes) return std::nullopt;
        return attributes->map_state == XCB_MAP_STATE_VIEWABLE && !has_atom(window, atoms_[WmState], atoms_[StateHidden]);
    }

    // Every request goes out before the first reply is awaited: one round trip, not seven.
    // The answer is kept while the X server reports no change that could alter it (the
    // fish-tank loop asks twice a second, and a hidden or resting cat's window stays put).
    Geometry window_geometry(uint64_t handle) override {
        std::lock_guard lock(mutex_);
        if (!connect() || handle == 0 || handle > UINT32_MAX) return {};
        const auto window = xcb_window_t(handle);
        note_geometry_events();
        if (watched_.window != window) {
            auto selected = std::move(watched_.selected);  // unselected by the walk below
            watched_ = Watched{window};
            watched_.selected = std::move(selected);
        }
        if (!watched_.chain_known) watch_ancestors();
        if (watched_.answer) return *watched_.answer;
        Geometry g = query_geometry(window);
        // Only a full answer is kept: a window that could not be read is asked again.
        if (watched_.chain_known && g.client && g.shown) watched_.answer = g;
        return g;
    }

    // Unselects what window_geometry selected, so that no event waits for a caller that has
    // stopped asking.
    void stop_geometry_watch() override {
        std::lock_guard lock(mutex_);
        if (!connection_ || xcb_connection_has_error(connection_) || watched_.selected.empty()) {
            watched_ = Watched{};
            return;
        }
        unselect(watched_.selected, {});
        // One round trip: every event sent before the unselection is read, then dropped.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
        watched_ = Watched{};
    }

private:
    // What decides a window's geometry, in X events to this connection: its size, place,
    // mapping and parent (StructureNotify on it), its frame extents and state (PropertyChange),
    // and the place and mapping of every window above it up to the root, such as the window
    // manager's frame (StructureNotify on each). An event drops the kept answer; a new parent
    // or a destroyed window (or an error) drops the list of ancestors too.
    struct Watched {
        xcb_window_t window = 0;
        bool chain_known = false;
        std::vector<xcb_window_t> selected;  // every window with events selected by us
        std::optional<Geometry> answer;
    };

    void note_geometry_events() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const uint8_t type = event->response_type & 0x7f;
            watched_.answer.reset();
            if (type == 0 || type == XCB_REPARENT_NOTIFY || type == XCB_DESTROY_NOTIFY) watched_.chain_known = false;
            std::free(event);
        }
    }

    // Selects the events above on the window and its ancestors, and unselects them on windows
    // no longer among those (an old frame). The selection goes out before the geometry is
    // asked, so any change after the answer arrives as an event.
    void watch_ancestors() {
        watched_.answer.reset();
        const uint32_t own_mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        const uint32_t above_mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        const std::vector<xcb_window_t> before = std::move(watched_.selected);
        watched_.selected = {watched_.window};
        xcb_change_window_attributes(connection_, watched_.window, XCB_CW_EVENT_MASK, &own_mask);
        xcb_window_t current = watched_.window;
        for (int depth = 0; depth < 64; ++depth) {
            auto tree = own(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, current), nullptr));
            if (!tree) break;  // gone: asked afresh next time
            if (tree->parent == root_ || tree->parent == XCB_WINDOW_NONE) {
                watched_.chain_known = true;
                break;
            }
            current = tree->parent;
            xcb_change_window_attributes(connection_, current, XCB_CW_EVENT_MASK, &above_mask);
            watched_.selected.push_back(current);
        }
        unselect(before, watched_.selected);
    }

    // Unselects every window of `windows` that is not in `keep`.
    void unselect(const std::vector<xcb_window_t>& windows, const std::vector<xcb_window_t>& keep) {
        const uint32_t none = 0;
        for (xcb_window_t window : windows)
            if (std::find(keep.begin(), keep.end(), window) == keep.end())
                xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &none);
    }

    Geometry query_geometry(xcb_window_t window) {
        auto geometry_cookie = xcb_get_geometry(connection_, window);
        auto origin_cookie = xcb_translate_coordinates(connection_, window, root_, 0, 0);
        auto extents_cookie = xcb_get_property(connection_, 0, window, atoms_[FrameExtents], XCB_ATOM_CARDINAL, 0, 4);
        auto attributes_cookie = xcb_get_window_attributes(connection_, window);
        auto state_cookie = xcb_get_property(connection_, 0, window, atoms_[WmState], XCB_ATOM_ATOM, 0, 64);
        auto geometry = own(xcb_get_geometry_reply(connection_, geometry_cookie, nullptr));
        auto origin = own(xcb_translate_coordinates_reply(connection_, origin_cookie, nullptr));
        auto extents = own(xcb_get_property_reply(connection_, extents_cookie, nullptr));
        auto attributes = own(xcb_get_window_attributes_reply(connection_, attributes_cookie, nullptr));
        auto states = own(xcb_get_property_reply(connection_, state_cookie, nullptr));

        Geometry g;
        if (geometry && origin) {
            g.client = Rect{origin->dst_x, origin->dst_y, origin->dst_x + int32_t(geometry->width),
                            origin->dst_y + int32_t(geometry->height)};
            g.outer = g.client;
            if (extents && extents->format == 32 && extents->type == XCB_ATOM_CARDINAL &&
                xcb_get_property_value_length(extents.get()) == 16) {
                const auto* e = static_cast<const uint32_t*>(xcb_get_property_value(extents.get()));
                // left, right, top, bottom
                g.outer->left -= int32_t(std::min<uint32_t>(e[0], 1u << 16));
                g.outer->right += int32_t(std::min<uint32_t>(e[1], 1u << 16));
                g.outer->top -= int32_t(std::min<uint32_t>(e[2], 1u << 16));
                g.outer->bottom += int32_t(std::min<uint32_t>(e[3], 1u << 16));
            }
        }
        if (attributes) {
            bool hidden = false;
            if (states && states->format == 32 && states->type == XCB_ATOM_ATOM) {
                const auto* a = static_cast<const uint32_t*>(xcb_get_property_value(states.get()));
                for (int i = 0, n = xcb_get_property_value_length(states.get()) / 4; i < n; ++i)
                    hidden = hidden || a[i] == atoms_[StateHidden];
            }
            g.shown = attributes->map_state == XCB_MAP_STATE_VIEWABLE && !hidden;
        }
        return g;
    }

    // Opens the connection on first use, and again after the server went away.
    bool connect() {
        // A new connection has selected nothing yet.
        if (connection_ && xcb_connection_has_error(connection_)) watched_ = Watched{};
        if (!open_connection(kAtomNames)) return false;
        const auto* shape = xcb_get_extension_data(connection_, &xcb_shape_id);  // cached by xcb
        has_shape_ = shape && shape->present;
        return true;
    }

    std::vector<xcb_window_t> client_list() { return stacked_clients(atoms_[ClientListStacking]); }

    // The client area grown by the frame the window manager drew around it.
    std::optional<Rect> outer_rect(xcb_window_t window) {
        auto rect = client_rect(window);
        if (!rect) return std::nullopt;
        auto extents = values32(window, atoms_[FrameExtents], XCB_ATOM_CARDINAL, 4);
        if (extents.size() == 4) {
            // left, right, top, bottom
            rect->left -= int32_t(std::min<uint32_t>(extents[0], 1u << 16));
            rect->right += int32_t(std::min<uint32_t>(extents[1], 1u << 16));
            rect->top -= int32_t(std::min<uint32_t>(extents[2], 1u << 16));
            rect->bottom += int32_t(std::min<uint32_t>(extents[3], 1u << 16));
        }
        return rect;
    }

    ForeignWindowFacts facts(xcb_window_t window, std::optional<uint32_t> current_desktop) {
        ForeignWindowFacts f;
        auto attributes = own(xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
        if (!attributes) {
            f.viewable = false;  // gone meanwhile
            return f;
        }
        f.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        if (!f.viewable) return f;
        f.pid = cardinal(window, atoms_[WmPid]).value_or(0);
        const auto states = values32(window, atoms_[WmState], XCB_ATOM_ATOM, 64);
        for (uint32_t s : states) {
            if (s == atoms_[StateHidden]) f.minimised = true;
            if (s == atoms_[StateSkipTaskbar]) f.tool_window = true;
        }
        if (auto desktop = cardinal(window, atoms_[WmDesktop]); desktop && current_desktop)
            f.other_desktop = *desktop != kAllDesktops && *desktop != *current_desktop;
        for (uint32_t type : values32(window, atoms_[WmWindowType], XCB_ATOM_ATOM, 32)) {
            if (type == atoms_[TypeDesktop] || type == atoms_[TypeDock] || type == atoms_[TypeTooltip] ||
                type == atoms_[TypeNotification])
                f.shell_window = true;
            if (type == atoms_[TypeUtility] || type == atoms_[TypeToolbar] || type == atoms_[TypeMenu])
                f.tool_window = true;
        }
        if (auto opacity = cardinal(window, atoms_[WindowOpacity])) f.fully_transparent = *opacity == 0;
        f.click_through = takes_no_input(window);
        f.rect = outer_rect(window);
        return f;
    }

    // An empty input shape lets every click through to what lies below.
    bool takes_no_input(xcb_window_t window) {
        if (!has_shape_) return false;
        auto reply = own(xcb_shape_get_rectangles_reply(
            connection_, xcb_shape_get_rectangles(connection_, window, XCB_SHAPE_SK_INPUT), nullptr));
        return reply && reply->rectangles_len == 0;
    }

    std::mutex mutex_;
    bool has_shape_ = false;
    Watched watched_;
};

}  // namespace desktop_windows
}  // namespace

std::unique_ptr<DesktopWindows> create_x11_desktop_windows() {
    return std::make_unique<desktop_windows::X11DesktopWindows>();
}

}  // namespace zephlin::platform::linux_gtk
