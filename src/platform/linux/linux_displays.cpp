// Monitors and the pointer. GDK answers on the main thread, which keeps a cache for the other
// threads; the pointer is read through a private X connection that any thread may use.

#include <gdk/gdkx.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/linux/linux_platform.h"

namespace zephlin::platform::linux_gtk {

namespace {

std::string output_name(GdkDisplay* display, GdkMonitor* monitor, int index) {
    if (GDK_IS_X11_DISPLAY(display) && GDK_IS_X11_MONITOR(monitor)) {
        XID output = gdk_x11_monitor_get_output(monitor);
        ::Display* x = GDK_DISPLAY_XDISPLAY(display);
        if (output && x) {
            if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x))) {
                std::string name;
                if (XRROutputInfo* info = XRRGetOutputInfo(x, resources, output)) {
                    name.assign(info->name, static_cast<size_t>(info->nameLen));
                    XRRFreeOutputInfo(info);
                }
                XRRFreeScreenResources(resources);
                if (!name.empty()) return name;
            }
        }
    }
    const char* model = gdk_monitor_get_model(monitor);
    return model && *model ? std::string(model) : "monitor-" + std::to_string(index);
}

}  // namespace

LinuxDisplays::LinuxDisplays() { pointer_display_ = XOpenDisplay(nullptr); }

LinuxDisplays::~LinuxDisplays() {
    if (pointer_display_) XCloseDisplay(pointer_display_);
}

void LinuxDisplays::refresh() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    std::vector<Monitor> list;
    int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        int scale = gdk_monitor_get_scale_factor(monitor);
        GdkRectangle geometry, work;
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &work);
        auto physical = [scale](const GdkRectangle& r) {
            return Rect{r.x * scale, r.y * scale, (r.x + r.width) * scale, (r.y + r.height) * scale};
        };
        list.push_back({output_name(display, monitor, i), physical(geometry), physical(work),
                        static_cast<uint32_t>(96 * scale), static_cast<bool>(gdk_monitor_is_primary(monitor))});
    }
    // A display without a primary monitor set: the first one stands in.
    bool any_primary = false;
    for (const Monitor& m : list) any_primary = any_primary || m.primary;
    if (!any_primary && !list.empty()) list.front().primary = true;
    std::lock_guard lock(mutex_);
    monitors_ = std::move(list);
}

std::vector<Monitor> LinuxDisplays::monitors() const {
    std::lock_guard lock(mutex_);
    return monitors_;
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
