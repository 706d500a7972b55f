// Monitors and the pointer through a private X connection that any thread may use (GDK is
// main-thread only). Monitors come from XRandR, including monitors defined with
// `xrandr --setmonitor`; the work area is the desktop's _NET_WORKAREA clipped to each monitor,
// less the struts of docks it leaves out (see work_area.h).

#include <gdk/gdk.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <set>

#include "platform/linux/linux_platform.h"
#include "platform/linux/work_area.h"
#include "platform/linux/xcb_ewmh_client.h"

namespace zephlin::platform::linux_gtk {

namespace {

// The root window's CARDINAL list property; empty when it is missing.
std::vector<long> cardinals(::Display* x, const char* name) {
    Atom atom = XInternAtom(x, name, True);
    if (atom == None) return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(x, DefaultRootWindow(x), atom, 0, 1024, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (type == XA_CARDINAL && format == 32) {
            const long* values = reinterpret_cast<const long*>(data);
            out.assign(values, values + count);
        }
        XFree(data);
    }
    return out;
}

// The current desktop's work area, when the window manager publishes one.
std::optional<Rect> desktop_work_area(::Display* x) {
    std::vector<long> areas = cardinals(x, "_NET_WORKAREA");
    std::vector<long> current = cardinals(x, "_NET_CURRENT_DESKTOP");
    size_t desktop = current.empty() ? 0 : size_t(current[0]);
    if (areas.size() < (desktop + 1) * 4) desktop = 0;
    if (areas.size() < 4) return std::nullopt;
    const long* a = &areas[desktop * 4];
    return Rect{int32_t(a[0]), int32_t(a[1]), int32_t(a[0] + a[2]), int32_t(a[1] + a[3])};
}

}  // namespace

using linux_x11::Reserved;

// The struts of the mapped docks and panels, read over an xcb connection of its own: a window
// may go while it is read, and its errors come back as values. A dock is a window of its own on
// the root (unmanaged) or inside the frame a manager put around it (i3 lists none of its bars
// among its clients), so the mapped part of the tree is walked a few levels down.
class DockStruts : XcbEwmhClient<2> {
public:
    // Whether the bands may have changed since they were last read: a window mapped on the root
    // (it may be a dock), a holder of a strut unmapped, gone or reparented, or a strut rewritten.
    bool changed() {
        if (!open_connection({"_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT"})) return false;
        bool changed = !read_once_;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            switch (event->response_type & 0x7f) {
                case XCB_MAP_NOTIFY: {
                    auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                    changed = changed || !map->override_redirect || holders_.contains(map->window);
                    break;
                }
                case XCB_UNMAP_NOTIFY:
                    changed = changed || holders_.contains(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window);
                    break;
                case XCB_DESTROY_NOTIFY:
                    changed = changed || holders_.contains(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
                    break;
                case XCB_REPARENT_NOTIFY:
                    changed = changed || holders_.contains(reinterpret_cast<xcb_reparent_notify_event_t*>(event)->window);
                    break;
                case XCB_PROPERTY_NOTIFY: {
                    const xcb_atom_t atom = reinterpret_cast<xcb_property_notify_event_t*>(event)->atom;
                    changed = changed || atom == atoms_[0] || atom == atoms_[1];
                    break;
                }
                default: break;
            }
            std::free(event);
        }
        // A connection that broke is opened again on the next read.
        return changed || xcb_connection_has_error(connection_);
    }

    std::vector<Reserved> bands() {
        std::vector<Reserved> out;
        if (!open_connection({"_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT"})) return out;
        if (!read_once_) {
            const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
            read_once_ = true;
        }
        auto root = own(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr));
        if (!root) return out;
        holders_.clear();
        struct At {
            xcb_window_t window, top;
        };
        std::vector<At> level;
        for (xcb_window_t child : children(root_)) level.push_back({child, child});
        for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
            struct Asked {
                At at;
                xcb_get_window_attributes_cookie_t attributes;
                xcb_get_property_cookie_t partial, strut;
                xcb_query_tree_cookie_t tree;
            };
            std::vector<Asked> asked;
            asked.reserve(level.size());
            for (const At& at : level) {
                asked.push_back({at, xcb_get_window_attributes(connection_, at.window),
                                 xcb_get_property(connection_, 0, at.window, atoms_[0], XCB_ATOM_CARDINAL, 0, 12),
                                 xcb_get_property(connection_, 0, at.window, atoms_[1], XCB_ATOM_CARDINAL, 0, 4),
                                 xcb_query_tree(connection_, at.window)});
            }
            std::vector<At> next;
            for (const Asked& a : asked) {
                auto attributes = own(xcb_get_window_attributes_reply(connection_, a.attributes, nullptr));
                auto partial = own(xcb_get_property_reply(connection_, a.partial, nullptr));
                auto strut = own(xcb_get_property_reply(connection_, a.strut, nullptr));
                auto tree = own(xcb_query_tree_reply(connection_, a.tree, nullptr));
                if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
                std::vector<uint32_t> values = cardinals(partial.get(), 12);
                if (values.empty()) values = cardinals(strut.get(), 4);
                if (!values.empty()) {
                    auto found = linux_x11::strut_bands(values, root->width, root->height);
                    out.insert(out.end(), found.begin(), found.end());
                    holders_.insert(a.at.top);
                    holders_.insert(a.at.window);
                    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                    xcb_change_window_attributes(connection_, a.at.window, XCB_CW_EVENT_MASK, &mask);
                    continue;
                }
                if (!tree) continue;
                const xcb_window_t* kids = xcb_query_tree_children(tree.get());
                for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) next.push_back({kids[i], a.at.top});
            }
            level = std::move(next);
        }
        xcb_flush(connection_);
        return out;
    }

private:
    std::vector<xcb_window_t> children(xcb_window_t window) {
        auto tree = own(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
        if (!tree) return {};
        const xcb_window_t* kids = xcb_query_tree_children(tree.get());
        return std::vector<xcb_window_t>(kids, kids + xcb_query_tree_children_length(tree.get()));
    }

    static std::vector<uint32_t> cardinals(const xcb_get_property_reply_t* reply, size_t count) {
        if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32) return {};
        if (size_t(xcb_get_property_value_length(reply)) != count * 4) return {};
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        return std::vector<uint32_t>(data, data + count);
    }

    bool read_once_ = false;
    std::set<xcb_window_t> holders_;  // strut windows and the root children that hold them
};

LinuxDisplays::LinuxDisplays() {
    pointer_display_ = XOpenDisplay(nullptr);
    if (pointer_display_) struts_ = std::make_unique<DockStruts>();
    int error_base = 0;
    randr_ = pointer_display_ && XRRQueryExtension(pointer_display_, &randr_event_base_, &error_base);
    // Every change that can alter the list arrives as an event on this connection: a new
    // screen size or monitor set (ConfigureNotify on the root window, which also follows
    // `xrandr --setmonitor`), outputs and CRTCs, and the two root properties of the work area.
    // The events wait in the connection until the next list, which then reads afresh.
    if (pointer_display_) {
        ::Display* x = pointer_display_;
        work_area_atom_ = XInternAtom(x, "_NET_WORKAREA", False);
        current_desktop_atom_ = XInternAtom(x, "_NET_CURRENT_DESKTOP", False);
        XSelectInput(x, DefaultRootWindow(x), StructureNotifyMask | PropertyChangeMask);
        if (randr_)
            XRRSelectInput(x, DefaultRootWindow(x),
                           RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        XSync(x, False);
    }
    // GTK3 on X11 scales every window by one integer factor; positions GTK takes are that
    // many physical pixels per unit, so the monitors report it as their dpi.
    if (GdkDisplay* display = gdk_display_get_default())
        if (GdkMonitor* monitor = gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr)
            dpi_ = uint32_t(96 * std::max(1, gdk_monitor_get_scale_factor(monitor)));
}

LinuxDisplays::~LinuxDisplays() {
    if (pointer_display_) XCloseDisplay(pointer_display_);
}

bool LinuxDisplays::changed_since(::Display* x) const {
    bool changed = false;
    while (XPending(x)) {
        XEvent event;
        XNextEvent(x, &event);
        XRRUpdateConfiguration(&event);  // Xlib's own idea of the screen size
        if (event.type == PropertyNotify)
            changed = changed || event.xproperty.atom == work_area_atom_ || event.xproperty.atom == current_desktop_atom_;
        else if (event.type == ConfigureNotify || (randr_ && event.type >= randr_event_base_ &&
                                                   event.type < randr_event_base_ + RRNumberEvents))
            changed = true;
    }
    return changed;
}

std::vector<Monitor> LinuxDisplays::monitors() const {
    std::lock_guard lock(mutex_);
    std::vector<Monitor> list;
    if (!pointer_display_) return list;
    ::Display* x = pointer_display_;
    // Events that came before this point are drained first, so a change after it is
    // noticed by the next call.
    const bool changed = changed_since(x) | struts_->changed();
    if (last_list_ && !changed) return *last_list_;
    std::optional<Rect> work_area = desktop_work_area(x);
    const std::vector<Reserved> reserved = struts_->bands();
    int count = 0;
    XRRMonitorInfo* monitors = randr_ ? XRRGetMonitors(x, DefaultRootWindow(x), True, &count) : nullptr;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        Monitor out;
        if (char* name = m.name != None ? XGetAtomName(x, m.name) : nullptr) {
            out.id = name;
            XFree(name);
        }
        if (out.id.empty()) out.id = "monitor-" + std::to_string(i);
        out.monitor = {m.x, m.y, m.x + m.width, m.y + m.height};
        out.work = linux_x11::work_area(out.monitor, work_area, reserved);
        out.dpi = dpi_;
        out.primary = m.primary != 0;
        list.push_back(std::move(out));
    }
    if (monitors) XRRFreeMonitors(monitors);
    if (list.empty()) {
        // No RandR: the one X screen is the monitor.
        Screen* screen = DefaultScreenOfDisplay(x);
        Monitor out{"screen-0", {0, 0, WidthOfScreen(screen), HeightOfScreen(screen)}, {}, dpi_, true};
        out.work = linux_x11::work_area(out.monitor, work_area, reserved);
        list.push_back(std::move(out));
    }
    // A display without a primary monitor set: the first one stands in.
    if (std::none_of(list.begin(), list.end(), [](const Monitor& m) { return m.primary; })) list.front().primary = true;
    last_list_ = list;
    return list;
}

std::optional<Point> LinuxDisplays::cursor_position() const {
    std::lock_guard lock(mutex_);
    if (!pointer_display_) return std::nullopt;
    ::Window root, child;
    int root_x, root_y, win_x, win_y;
    unsigned int mask;
    if (!XQueryPointer(pointer_display_, DefaultRootWindow(pointer_display_), &root, &child, &root_x, &root_y, &win_x,
                       &win_y, &mask)) {
        return std::nullopt;
    }
    return Point{root_x, root_y};
}

bool LinuxDisplays::button1_held() const {
    std::lock_guard lock(mutex_);
    if (!pointer_display_) return false;
    ::Window root, child;
    int root_x, root_y, win_x, win_y;
    unsigned int mask = 0;
    XQueryPointer(pointer_display_, DefaultRootWindow(pointer_display_), &root, &child, &root_x, &root_y, &win_x, &win_y,
                  &mask);
    return (mask & Button1Mask) != 0;
}

}  // namespace zephlin::platform::linux_gtk
