// Monitors and the pointer through a private X connection that any thread may use (GDK is
// main-thread only). Monitors come from XRandR, including monitors defined with
// `xrandr --setmonitor`; the work area is the desktop's _NET_WORKAREA clipped to each monitor.

#include <gdk/gdk.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "platform/linux/linux_platform.h"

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

Rect intersect(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

}  // namespace

LinuxDisplays::LinuxDisplays() {
    pointer_display_ = XOpenDisplay(nullptr);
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
    const bool changed = changed_since(x);
    if (last_list_ && !changed) return *last_list_;
    std::optional<Rect> work_area = desktop_work_area(x);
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
        out.work = out.monitor;
        if (work_area) {
            Rect clipped = intersect(out.monitor, *work_area);
            // A work area that misses this monitor says nothing about it.
            if (clipped.width() > 0 && clipped.height() > 0) out.work = clipped;
        }
        out.dpi = dpi_;
        out.primary = m.primary != 0;
        list.push_back(std::move(out));
    }
    if (monitors) XRRFreeMonitors(monitors);
    if (list.empty()) {
        // No RandR: the one X screen is the monitor.
        Screen* screen = DefaultScreenOfDisplay(x);
        Monitor out{"screen-0", {0, 0, WidthOfScreen(screen), HeightOfScreen(screen)}, {}, dpi_, true};
        out.work = work_area ? intersect(out.monitor, *work_area) : out.monitor;
        if (out.work.width() <= 0 || out.work.height() <= 0) out.work = out.monitor;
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
