// The window-system side of a webview window: an undecorated GTK toplevel with an RGBA visual,
// keep-above and pager/taskbar hints, click-through by input shape, move-drags, and a cache of
// its geometry that other threads read.

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "platform/linux/linux_platform.h"
#include "platform/linux/linux_window_shape.h"

namespace zephlin::platform::linux_gtk {

namespace {

int to_int(double v) {
    if (std::isnan(v)) return 0;
    double r = std::round(v);
    if (r < -2147483648.0) return INT32_MIN;
    if (r > 2147483647.0) return INT32_MAX;
    return static_cast<int>(r);
}

std::string css_colour(uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb & 0xffffff));
    return text;
}

bool has_backdrop(const WindowOptions& options) { return !options.transparent && !options.backdrop.empty(); }

// GTK paints the window's background under the web view, which draws nothing until its page
// has painted: the bands as hard stops of one gradient, the last colour filling the rest.
void apply_backdrop(GtkWidget* window, const std::vector<BackdropBand>& bands) {
    std::string stops;
    int at = 0;
    for (size_t i = 0; i < bands.size(); ++i) {
        const std::string colour = css_colour(bands[i].rgb);
        stops += ", " + colour + " " + std::to_string(at) + "px";
        if (i + 1 == bands.size()) break;
        at += std::max(0, bands[i].width);
        stops += ", " + colour + " " + std::to_string(at) + "px";
    }
    const std::string css = "window { background-color: " + css_colour(bands.back().rgb) +
                            "; background-image: linear-gradient(to right" + stops + "); }";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// The frame extents the window manager last gave a decorated window of ours (main thread).
std::optional<std::array<int, 4>>& last_frame_guess() {
    static std::optional<std::array<int, 4>> extents;
    return extents;
}

// Our toplevels by X window, while they live (main thread).
std::map<unsigned long, LinuxWindow*>& live_windows() {
    static std::map<unsigned long, LinuxWindow*> windows;
    return windows;
}

}  // namespace

GdkFilterReturn LinuxWindow::on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer) {
    auto* event = static_cast<XEvent*>(xevent);
    Display* x = event->xany.display;
    if (compositing_manager_changed(x, *event)) {
        const bool running = compositing_manager_running(x);
        for (auto& [xid, window] : live_windows()) window->follow_drawing(window->options_.transparent && !running);
        return GDK_FILTER_CONTINUE;
    }
    if (event->type == shape_notify_event(x)) {
        const auto& shape = reinterpret_cast<const XShapeEvent&>(*event);
        for (auto& [xid, window] : live_windows()) {
            window->frame_shape_changed(shape.window, shape.kind, shape.shaped, shape.x, shape.y, shape.width, shape.height);
        }
        return GDK_FILTER_CONTINUE;
    }
    if (event->type == ReparentNotify || event->type == ConfigureNotify) {
        // The window manager took the window into a frame (or let it go), or moved it in there.
        const ::Window moved = event->type == ReparentNotify ? event->xreparent.window : event->xconfigure.window;
        auto it = live_windows().find(moved);
        if (it == live_windows().end()) return GDK_FILTER_CONTINUE;
        LinuxWindow* self = it->second;
        if (event->type == ReparentNotify) {
            self->find_frames();
        } else if (!event->xconfigure.send_event) {
            const Point offset{event->xconfigure.x, event->xconfigure.y};
            if (offset != self->offset_in_parent_) self->find_frames();
        }
        return GDK_FILTER_CONTINUE;
    }
    if (event->type == PropertyNotify) {
        static const Atom frame_extents = XInternAtom(event->xproperty.display, "_NET_FRAME_EXTENTS", False);
        if (event->xproperty.atom != frame_extents) return GDK_FILTER_CONTINUE;
        auto it = live_windows().find(event->xproperty.window);
        if (it != live_windows().end()) it->second->read_frame_extents();
        return GDK_FILTER_CONTINUE;
    }
    if (event->type != DestroyNotify) return GDK_FILTER_CONTINUE;
    auto it = live_windows().find(event->xdestroywindow.window);
    if (it == live_windows().end()) return GDK_FILTER_CONTINUE;
    // Another client destroyed the window (ours are marked destroyed before their X window
    // goes). Left to GDK, the loss is handled as the window's unexpected end: the widgets
    // unrealize without a window, the web view's frame clock and signal handlers are left
    // dangling and the heap is corrupted. Destroyed here, before GDK reads the event, the
    // widgets go the way of any window the program closes; GDK then takes the event as the
    // confirmation of that.
    gtk_widget_destroy(it->second->window_);
    return GDK_FILTER_CONTINUE;
}

LinuxWindow::LinuxWindow(LinuxPlatform& platform, const WindowOptions& options, WebWindowHandlers handlers)
    : platform_(platform), options_(options), handlers_(std::move(handlers)) {
    state_.always_on_top = options.always_on_top;
    state_.zoom = options.zoom;
    static const bool watching = (gdk_window_add_filter(nullptr, &LinuxWindow::on_x_event, nullptr), true);
    (void)watching;
    build_window();
    // The first web view sets up the engine's display connection (Mesa's GL driver with
    // LLVM, 100-300 ms on this thread) and the first load launches the engine's processes.
    // A window created hidden is placed and shown by the caller first, bare: its web view is
    // built and its page loads as soon as the main loop is free, shown or not. Scripts sent
    // before then wait for the web view, then for the page as they would during any load.
    if (options_.visible) ensure_web_view();
    gtk_widget_realize(window_);
    update_geometry();
    if (options_.visible) {
        show();
    } else if (!has_backdrop(options_)) {
        deferred_load_ = g_idle_add_full(G_PRIORITY_HIGH, &LinuxWindow::on_deferred_load, this, nullptr);
    } else {
        // Building the first web view holds this thread for a while (seconds under load): a
        // window with a backdrop paints it first, so it never shows undrawn (black) meanwhile.
        struct Once {
            LinuxWindow* window;
            gulong handler = 0;
        };
        auto* once = new Once{this};
        auto on_draw = +[](GtkWidget* widget, cairo_t*, gpointer data) -> gboolean {
            LinuxWindow* self = static_cast<Once*>(data)->window;
            g_signal_handler_disconnect(widget, static_cast<Once*>(data)->handler);  // frees `data`
            if (!self->destroyed_ && !self->load_started_ && !self->deferred_load_) {
                self->deferred_load_ = g_idle_add_full(G_PRIORITY_HIGH, &LinuxWindow::on_deferred_load, self, nullptr);
            }
            return FALSE;
        };
        once->handler = g_signal_connect_data(window_, "draw", G_CALLBACK(on_draw), once,
                                              +[](gpointer data, GClosure*) { delete static_cast<Once*>(data); },
                                              G_CONNECT_AFTER);
    }
}

void LinuxWindow::ensure_web_view() {
    if (web_view_ || destroyed_) return;
    build_web_view();
    keep_shader_cache_for_web_processes();
    gtk_container_add(GTK_CONTAINER(window_), web_view_);
    gtk_widget_show(web_view_);
    auto scripts = std::move(early_scripts_);
    early_scripts_.clear();
    for (const auto& script : scripts) evaluate_script(script);
}

void LinuxWindow::start_page_load() {
    if (load_started_ || destroyed_) return;
    load_started_ = true;
    if (deferred_load_) g_source_remove(deferred_load_);
    deferred_load_ = 0;
    ensure_web_view();
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_view_), options_.url.c_str());
}

gboolean LinuxWindow::on_deferred_load(gpointer self_ptr) {
    auto* self = static_cast<LinuxWindow*>(self_ptr);
    self->deferred_load_ = 0;
    self->start_page_load();
    return G_SOURCE_REMOVE;
}

LinuxWindow::~LinuxWindow() {
    if (xid_) live_windows().erase(xid_);
    if (drawn_copy_) cairo_surface_destroy(drawn_copy_);
    if (drag_poll_) g_source_remove(drag_poll_);
    if (settle_end_) g_source_remove(settle_end_);
    if (settle_check_) g_source_remove(settle_check_);
    if (deferred_load_) g_source_remove(deferred_load_);
    if (frame_clock_) {
        g_signal_handlers_disconnect_by_data(frame_clock_, this);
        g_object_unref(frame_clock_);
    }
    if (!destroyed_ && window_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        if (web_view_) g_signal_handlers_disconnect_by_data(web_view_, this);
        if (content_manager_) g_signal_handlers_disconnect_by_data(content_manager_, this);
        gtk_widget_destroy(window_);
    }
    if (content_manager_) g_object_unref(content_manager_);
}

void LinuxWindow::build_window() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_title(w, options_.title.c_str());
    if (options_.transparent) {
        // Transparency needs an RGBA visual (and a compositing manager to show it).
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
            gtk_widget_set_visual(window_, visual);
        }
        gtk_widget_set_app_paintable(window_, TRUE);
    }
    gtk_window_set_decorated(w, options_.decorations);
    if (has_backdrop(options_)) apply_backdrop(window_, options_.backdrop);
    // A window the user may not resize stays resizable for the program: its size is pinned by
    // equal minimum and maximum hints, which the program moves. (GTK sizes a non-resizable
    // window to its content's natural size, which never lets the web view shrink again.)
    gtk_window_set_resizable(w, TRUE);
    gtk_window_set_keep_above(w, options_.always_on_top);
    gtk_window_set_skip_taskbar_hint(w, options_.skip_taskbar);
    gtk_window_set_skip_pager_hint(w, options_.skip_taskbar);
    gtk_window_set_focus_on_map(w, options_.focus_on_show);
    gtk_window_set_accept_focus(w, options_.focusable);
    gtk_window_set_deletable(w, options_.closable);
    gtk_window_set_default_size(w, to_int(options_.width), to_int(options_.height));
    if (options_.icon && options_.icon->width > 0 && options_.icon->height > 0 &&
        options_.icon->rgba.size() >= size_t(options_.icon->width) * options_.icon->height * 4) {
        const RgbaImage& icon = *options_.icon;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                                     int(icon.height), int(icon.width * 4), nullptr, nullptr);
        GdkPixbuf* copy = gdk_pixbuf_copy(pixbuf);  // the window keeps its own pixels
        gtk_window_set_icon(w, copy);
        g_object_unref(copy);
        g_object_unref(pixbuf);
    }
    if (!options_.resizable) {
        pin_size(to_int(options_.width), to_int(options_.height));
    } else if (options_.min_width > 0 || options_.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = to_int(options_.min_width);
        hints.min_height = to_int(options_.min_height);
        gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (options_.position) {
        gtk_window_move(w, to_int(options_.position->first), to_int(options_.position->second));
    } else if (options_.centered) {
        // Centred in the primary monitor's work area (GTK's own centring ignores panels).
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
        if (monitor) {
            GdkRectangle work;
            gdk_monitor_get_workarea(monitor, &work);
            gtk_window_move(w, work.x + (work.width - to_int(options_.width)) / 2,
                            work.y + (work.height - to_int(options_.height)) / 2);
        }
    }

    g_signal_connect(window_, "configure-event", G_CALLBACK(&LinuxWindow::on_configure), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(&LinuxWindow::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&LinuxWindow::on_destroy), this);
    g_signal_connect(window_, "realize", G_CALLBACK(&LinuxWindow::on_realize), this);
    g_signal_connect(window_, "map-event", G_CALLBACK(&LinuxWindow::on_map), this);
    g_signal_connect(window_, "unmap-event", G_CALLBACK(&LinuxWindow::on_unmap), this);
    g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(&LinuxWindow::on_scale), this);
    if (options_.transparent) {
        outline_ = std::make_unique<DrawnOutline>();
        g_signal_connect_after(window_, "draw", G_CALLBACK(&LinuxWindow::on_drawn), this);
    }
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
        static_cast<LinuxWindow*>(self)->emit({.kind = WindowEventKind::Focused});
        return FALSE;
    }), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
        static_cast<LinuxWindow*>(self)->emit({.kind = WindowEventKind::Unfocused});
        return FALSE;
    }), this);
}

void LinuxWindow::emit(const WindowEvent& event) {
    if (handlers_.on_event) handlers_.on_event(event);
}

void LinuxWindow::update_geometry() {
    if (!window_ || destroyed_) return;
    GdkWindow* gdk = gtk_widget_get_window(window_);
    int scale = gtk_widget_get_scale_factor(window_);
    Point position;
    Size outer, inner;
    if (gdk) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        position = {frame.x * scale, frame.y * scale};
        outer = {frame.width * scale, frame.height * scale};
    }
    inner = {gtk_widget_get_allocated_width(window_) * scale, gtk_widget_get_allocated_height(window_) * scale};
    if (gdk) inner = {gdk_window_get_width(gdk) * scale, gdk_window_get_height(gdk) * scale};
    Point old_position;
    Size old_inner;
    {
        std::lock_guard lock(state_mutex_);
        old_position = state_.outer_position;
        old_inner = state_.inner_size;
        state_.outer_position = position;
        state_.outer_size = outer;
        state_.inner_size = inner;
        state_.scale = scale;
        if (gdk) state_.native_handle = GDK_IS_X11_WINDOW(gdk) ? gdk_x11_window_get_xid(gdk) : 0;
    }
    if (position != old_position) emit({.kind = WindowEventKind::Moved, .position = position});
    if (inner != old_inner) emit({.kind = WindowEventKind::Resized, .size = inner});
}

gboolean LinuxWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
    static_cast<LinuxWindow*>(self)->update_geometry();
    static_cast<LinuxWindow*>(self)->settle();
    return FALSE;
}

gboolean LinuxWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<LinuxWindow*>(self)->emit({.kind = WindowEventKind::CloseRequested});
    return FALSE;  // the window closes
}

void LinuxWindow::on_destroy(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<LinuxWindow*>(self_ptr);
    if (self->destroyed_) return;
    self->destroyed_ = true;
    if (self->xid_) live_windows().erase(self->xid_);
    self->xid_ = 0;
    if (self->drag_poll_) {
        g_source_remove(self->drag_poll_);
        self->drag_poll_ = 0;
    }
    for (guint* source : {&self->settle_end_, &self->settle_check_}) {
        if (*source) g_source_remove(*source);
        *source = 0;
    }
    {
        std::lock_guard lock(self->state_mutex_);
        self->state_.exists = false;
        self->state_.visible = false;
    }
    // Disconnect first: nothing may reach this object through a signal once it is going.
    if (self->web_view_) g_signal_handlers_disconnect_by_data(self->web_view_, self);
    if (self->content_manager_) g_signal_handlers_disconnect_by_data(self->content_manager_, self);
    g_signal_handlers_disconnect_by_data(self->window_, self);
    if (self->frame_clock_) {
        g_signal_handlers_disconnect_by_data(self->frame_clock_, self);
        g_clear_object(&self->frame_clock_);
    }
    self->emit({.kind = WindowEventKind::Destroyed});
}

void LinuxWindow::on_realize(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<LinuxWindow*>(self_ptr);
    if (GdkWindow* gdk = gtk_widget_get_window(self->window_); gdk && GDK_IS_X11_WINDOW(gdk)) {
        self->xid_ = gdk_x11_window_get_xid(gdk);
        live_windows()[self->xid_] = self;
    }
    self->apply_window_functions();
    self->apply_input_shape();
    if (self->options_.transparent) {
        if (GdkWindow* gdk = gtk_widget_get_window(self->window_); gdk && GDK_IS_X11_WINDOW(gdk)) {
            if ((self->frame_clock_ = gdk_window_get_frame_clock(gdk))) {
                g_object_ref(self->frame_clock_);
                // After GDK's own handler, which paints the windows, and before the flush that ends
                // the frame: the frames' shapes go out with the pixels.
                g_signal_connect_after(self->frame_clock_, "paint", G_CALLBACK(&LinuxWindow::on_painted), self);
            }
            self->follow_drawing(!compositing_manager_running(GDK_WINDOW_XDISPLAY(gdk)));
        }
    }
    if (self->options_.unmanaged) {
        // Set before the first map, which is when a window manager decides to take a window on.
        if (GdkWindow* gdk = gtk_widget_get_window(self->window_)) gdk_window_set_override_redirect(gdk, TRUE);
    } else if (self->options_.decorations) {
        self->request_frame_extents();
    }
}

// The frame a window manager puts around a window is known only once it has taken the window
// on, after the window is mapped; a program that places the outer rectangle needs it before.
// Window managers that support it answer _NET_REQUEST_FRAME_EXTENTS for an unmapped window.
void LinuxWindow::request_frame_extents() {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    GdkScreen* screen = gdk_window_get_screen(gdk);
    if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS")))
        return;
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = gdk_x11_window_get_xid(gdk);
    request.xclient.message_type = XInternAtom(x, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(x, gdk_x11_window_get_xid(gdk_screen_get_root_window(screen)), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &request);
}

void LinuxWindow::read_frame_extents() {
    GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (destroyed_ || !gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    GdkDisplay* display = gdk_window_get_display(gdk);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    gdk_x11_display_error_trap_push(display);
    const int status = XGetWindowProperty(x, gdk_x11_window_get_xid(gdk), XInternAtom(x, "_NET_FRAME_EXTENTS", False),
                                          0, 4, False, XA_CARDINAL, &type, &format, &count, &left, &data);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (status != Success || type != XA_CARDINAL || format != 32 || count != 4 || !data) {
        if (data) XFree(data);
        return;
    }
    const auto* values = reinterpret_cast<const long*>(data);  // Xlib hands 32-bit items as longs
    std::array<int, 4> extents{};
    for (size_t i = 0; i < 4; ++i) extents[i] = int(std::clamp<long>(values[i], 0, 4096));
    XFree(data);
    frame_extents_ = extents;
    if (options_.decorations) last_frame_guess() = extents;
    // Placed before the frame was known: place it again, now with the true frame.
    if (auto pending = pending_outer_rect_) set_outer_rect(*pending);
}

void LinuxWindow::apply_window_functions() {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    if (options_.dark_title_bar) {
        static char dark[] = "dark";  // the function takes a mutable string
        gdk_x11_window_set_theme_variant(gdk, dark);
    }
    if (!options_.shadow) ask_for_no_shadow(gdk);
    if (options_.resizable && options_.minimizable && options_.maximizable && options_.closable) return;
    // Motif hints: the window manager leaves out the buttons and actions of what is missing,
    // and most derive _NET_WM_ALLOWED_ACTIONS from them. (Runs after GTK's own realize, which
    // sets them only for a window that cannot close.) Some managers (openbox) keep the
    // minimize and maximize buttons whatever the hints say.
    int functions = GDK_FUNC_MOVE;
    if (options_.resizable) functions |= GDK_FUNC_RESIZE;
    if (options_.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (options_.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (options_.closable) functions |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
}

void LinuxWindow::ask_for_no_shadow(GdkWindow* gdk) {
    // Compositors that draw shadows under windows skip one that asks with _COMPTON_SHADOW 0
    // (picom and its forerunners) or that declares its own frame with _GTK_FRAME_EXTENTS
    // (several compositing managers leave client-drawn frames alone). A compositor that
    // reads neither still shades the whole rectangle.
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
    const ::Window xid = gdk_x11_window_get_xid(gdk);
    const long no_shadow = 0;
    XChangeProperty(x, xid, XInternAtom(x, "_COMPTON_SHADOW", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&no_shadow), 1);
    const long no_frame[4] = {0, 0, 0, 0};
    XChangeProperty(x, xid, XInternAtom(x, "_GTK_FRAME_EXTENTS", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(no_frame), 4);
}

gboolean LinuxWindow::on_map(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<LinuxWindow*>(self_ptr);
    // GTK writes its own theme variant when it maps the window: ours again after it.
    if (self->options_.dark_title_bar) self->apply_window_functions();
    { std::lock_guard lock(self->state_mutex_); self->state_.visible = true; }
    self->update_geometry();
    self->find_frames();
    self->settle();
    // A framed window is mapped without taking the focus, and from then on the user reaches
    // it through its frame, the task switcher or a pager as any other window; a frameless one
    // (the cat) takes the focus only once clicked.
    if (!self->focus_allowed_ && self->options_.decorations) self->allow_focus(true);
    return FALSE;
}

gboolean LinuxWindow::on_unmap(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<LinuxWindow*>(self_ptr);
    std::lock_guard lock(self->state_mutex_);
    self->state_.visible = false;
    return FALSE;
}

void LinuxWindow::on_scale(GObject*, GParamSpec*, gpointer self_ptr) {
    auto* self = static_cast<LinuxWindow*>(self_ptr);
    double scale = gtk_widget_get_scale_factor(self->window_);
    self->update_geometry();
    self->emit({.kind = WindowEventKind::ScaleChanged, .scale = scale});
}

gboolean LinuxWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self_ptr) {
    auto* self = static_cast<LinuxWindow*>(self_ptr);
    if (event->type == GDK_BUTTON_PRESS) {
        self->press_button_ = event->button;
        self->press_time_ = event->time;
        if (!self->focus_allowed_) {
            // The user's click: the window takes the focus as any window clicked does (the
            // window manager passed it by while the window took no input).
            self->allow_focus(true);
            if (GdkWindow* gdk = gtk_widget_get_window(self->window_)) gdk_window_focus(gdk, event->time);
        }
    }
    return FALSE;  // the page handles the press as usual
}

void LinuxWindow::allow_focus(bool allow) {
    focus_allowed_ = allow;
    gtk_window_set_accept_focus(GTK_WINDOW(window_), allow);
    // WM_HINTS input false alone still offers the focus to the client through WM_TAKE_FOCUS,
    // and some window managers move the focus away from the user's window when they offer
    // it: the protocol goes with the hint.
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    Display* x = GDK_WINDOW_XDISPLAY(gdk);
    const ::Window xid = gdk_x11_window_get_xid(gdk);
    const Atom take_focus = XInternAtom(x, "WM_TAKE_FOCUS", False);
    std::vector<Atom> protocols;
    Atom* listed = nullptr;
    int count = 0;
    if (XGetWMProtocols(x, xid, &listed, &count)) {
        for (int i = 0; i < count; ++i) {
            if (listed[i] != take_focus) protocols.push_back(listed[i]);
        }
        XFree(listed);
    }
    if (allow) protocols.push_back(take_focus);
    XSetWMProtocols(x, xid, protocols.data(), int(protocols.size()));
}

void LinuxWindow::show() {
    if (destroyed_) return;
    if (!options_.focus_on_show) {
        gtk_window_set_focus_on_map(GTK_WINDOW(window_), FALSE);
        // Some window managers (fluxbox, icewm) focus every window they map, whatever its
        // user time says: the window is mapped as one that takes no input (see on_map for
        // when it takes input again).
        if (options_.focusable && !gtk_widget_get_visible(window_)) allow_focus(false);
    }
    // A window shown again comes back where it was hidden: GTK would map it at the place it
    // was last moved to by the program, and a manager may place a re-mapped window anew.
    if (hidden_at_ && !gtk_widget_get_visible(window_)) {
        gtk_window_move(GTK_WINDOW(window_), hidden_at_->asked.x, hidden_at_->asked.y);
        arm_settle(hidden_at_->client, hidden_at_->asked);
    }
    hidden_at_.reset();
    gtk_widget_show(window_);
    // The map request goes to the X server now rather than when the main loop next runs, so
    // the window manager maps the window while this thread goes on (setup, the page load).
    gdk_display_flush(gtk_widget_get_display(window_));
    // Keep-above and the hints are re-applied on every map by GTK; nothing else to do.
    {
        std::lock_guard lock(state_mutex_);
        state_.visible = true;
    }
    // A window shown bare builds its web view and loads its page in the idle load set up when
    // it was created: once the caller's start-up (threads, tray, watchers) has run.
    if (web_view_) start_page_load();
}

void LinuxWindow::hide() {
    if (destroyed_) return;
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (gtk_widget_get_visible(window_) && gdk) {
        // A window still settling is hidden where it was meant to stand.
        HiddenAt at;
        gtk_window_get_position(GTK_WINDOW(window_), &at.asked.x, &at.asked.y);
        gdk_window_get_origin(gdk, &at.client.x, &at.client.y);
        if (settle_) at = {settle_->want, settle_->asked};
        hidden_at_ = at;
    }
    settle_.reset();
    gtk_widget_hide(window_);
    std::lock_guard lock(state_mutex_);
    state_.visible = false;
}

void LinuxWindow::close() {
    if (destroyed_) return;
    gtk_widget_destroy(window_);
}

void LinuxWindow::pin_size(int width, int height) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void LinuxWindow::set_inner_size(double width, double height) {
    if (destroyed_) return;
    pending_outer_rect_.reset();
    int w = std::max(1, to_int(width)), h = std::max(1, to_int(height));
    if (!options_.resizable) pin_size(w, h);
    gtk_window_resize(GTK_WINDOW(window_), w, h);
}

void LinuxWindow::set_outer_position(double x, double y) {
    if (destroyed_) return;
    hidden_at_.reset();  // the program's own place wins
    settle_.reset();
    pending_outer_rect_.reset();
    gtk_window_move(GTK_WINDOW(window_), to_int(x), to_int(y));
}

void LinuxWindow::set_outer_rect(Rect r) {
    if (destroyed_) return;
    hidden_at_.reset();
    int scale = gtk_widget_get_scale_factor(window_);
    // The rectangle is the outer one: the frame (if the window has one) comes off the size, and
    // the window manager puts the frame's top-left corner at the position (north-west gravity).
    int frame_w = 0, frame_h = 0;
    {
        std::lock_guard lock(state_mutex_);
        frame_w = std::max(0, state_.outer_size.width - state_.inner_size.width);
        frame_h = std::max(0, state_.outer_size.height - state_.inner_size.height);
    }
    pending_outer_rect_.reset();
    if (frame_extents_) {
        frame_w = (*frame_extents_)[0] + (*frame_extents_)[1];
        frame_h = (*frame_extents_)[2] + (*frame_extents_)[3];
    } else if (options_.decorations && !options_.unmanaged && frame_w == 0 && frame_h == 0) {
        // Not known yet: the frame the manager last gave a window of ours is the best guess
        // until its answer comes.
        if (const auto& guess = last_frame_guess()) {
            frame_w = (*guess)[0] + (*guess)[1];
            frame_h = (*guess)[2] + (*guess)[3];
        }
        pending_outer_rect_ = r;
    }
    int w = std::max(1, (r.width() - frame_w) / scale), h = std::max(1, (r.height() - frame_h) / scale);
    if (!options_.resizable) pin_size(w, h);
    gtk_window_resize(GTK_WINDOW(window_), w, h);
    gtk_window_move(GTK_WINDOW(window_), r.left / scale, r.top / scale);
    // A frameless window placed before it is mapped is to stand exactly there.
    settle_.reset();
    if (!options_.decorations && !options_.unmanaged && !gtk_widget_get_mapped(window_))
        arm_settle({r.left / scale, r.top / scale}, {r.left / scale, r.top / scale});
}

void LinuxWindow::arm_settle(Point want, Point asked) {
    settle_ = Settle{want, asked};
    // Only the window manager's answers to the map and to these moves are followed: a move
    // of the user's after that is the user's.
    if (settle_end_) g_source_remove(settle_end_);
    settle_end_ = g_timeout_add(5000, &LinuxWindow::on_settle_end, this);
}

gboolean LinuxWindow::on_settle_end(gpointer self_ptr) {
    auto* self = static_cast<LinuxWindow*>(self_ptr);
    self->settle_end_ = 0;
    self->settle_.reset();
    return G_SOURCE_REMOVE;
}

// Called once the window is mapped and at each configure. A manager answers a map with several
// configures, and one may come late with an older place: the place is read once they have
// stopped for a moment. The manager maps a given request to the window's place by an offset of
// its own, so the request moves by what the place misses.
void LinuxWindow::settle() {
    if (!settle_ || destroyed_) return;
    if (settle_check_) g_source_remove(settle_check_);
    settle_check_ = g_timeout_add(150, &LinuxWindow::on_settle_check, this);
}

gboolean LinuxWindow::on_settle_check(gpointer self_ptr) {
    auto* self = static_cast<LinuxWindow*>(self_ptr);
    self->settle_check_ = 0;
    auto& settle = self->settle_;
    GdkWindow* gdk = self->window_ ? gtk_widget_get_window(self->window_) : nullptr;
    if (!settle || self->destroyed_ || !gdk || !gtk_widget_get_mapped(self->window_)) return G_SOURCE_REMOVE;
    Point at;
    gdk_window_get_origin(gdk, &at.x, &at.y);
    if (at == settle->want || settle->moves_left == 0) {
        settle.reset();
        return G_SOURCE_REMOVE;
    }
    --settle->moves_left;
    settle->asked = {settle->asked.x + settle->want.x - at.x, settle->asked.y + settle->want.y - at.y};
    gtk_window_move(GTK_WINDOW(self->window_), settle->asked.x, settle->asked.y);
    self->settle();  // looked at again even if the manager sends no configure
    return G_SOURCE_REMOVE;
}

void LinuxWindow::set_always_on_top(bool on) {
    if (destroyed_) return;
    gtk_window_set_keep_above(GTK_WINDOW(window_), on);
    std::lock_guard lock(state_mutex_);
    state_.always_on_top = on;
}

void LinuxWindow::set_ignore_cursor_events(bool ignore) {
    if (destroyed_) return;
    ignore_cursor_ = ignore;
    apply_input_shape();
    std::lock_guard lock(state_mutex_);
    state_.ignores_cursor = ignore;
}

void LinuxWindow::apply_input_shape() {
    GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gdk) return;  // applied again on realize
    if (ignore_cursor_) {
        // An empty input shape lets every click fall through to the window below.
        cairo_region_t* empty = cairo_region_create();
        gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
        cairo_region_destroy(empty);
    } else {
        gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
    }
    shape_frames(ShapeInput);
}

// A frame around the window takes the clicks the window lets through, and covers the desktop
// with its own background wherever the window is cut away: the frames get the window's input
// shape (click-through) and bounding shape (no compositing manager), each at the window's
// offset in it. Most window managers copy a client's bounding shape to their frame; few copy
// the input shape, and some read it only when it changes after the window was taken on.
void LinuxWindow::find_frames() {
    GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (destroyed_ || !gdk || !GDK_IS_X11_WINDOW(gdk) || options_.unmanaged) return;
    GdkDisplay* display = gdk_window_get_display(gdk);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const ::Window xid = gdk_x11_window_get_xid(gdk);
    const std::vector<Frame> before = frames_;
    frames_.clear();
    gdk_x11_display_error_trap_push(display);
    ::Window at = xid;
    for (int depth = 0; depth < 8; ++depth) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x, at, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (!parent || parent == root) break;
        Frame frame{parent};
        ::Window child = 0;
        XTranslateCoordinates(x, xid, parent, 0, 0, &frame.dx, &frame.dy, &child);
        if (depth == 0) offset_in_parent_ = {frame.dx, frame.dy};
        frames_.push_back(frame);
        at = parent;
    }
    for (const Frame& frame : frames_) XShapeSelectInput(x, frame.window, ShapeNotifyMask);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (frames_.empty()) offset_in_parent_ = {};
    const bool same = before.size() == frames_.size() &&
                      std::equal(before.begin(), before.end(), frames_.begin(), [](const Frame& a, const Frame& b) {
                          return a.window == b.window && a.dx == b.dx && a.dy == b.dy;
                      });
    if (same) return;
    shape_frames(ShapeBounding);
    shape_frames(ShapeInput);
}

void LinuxWindow::shape_frames(int kind) {
    GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (destroyed_ || !gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    const bool want = kind == ShapeBounding ? follows_drawing_ : ignore_cursor_;
    bool& ours = kind == ShapeBounding ? frames_bounding_ : frames_input_;
    if (!want && !ours) return;  // the window manager's own shapes stay
    GdkDisplay* display = gdk_window_get_display(gdk);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    gdk_x11_display_error_trap_push(display);
    for (const Frame& frame : frames_) {
        if (want) {
            XShapeCombineShape(x, frame.window, kind, frame.dx, frame.dy, gdk_x11_window_get_xid(gdk), kind, ShapeSet);
        } else {
            XShapeCombineMask(x, frame.window, kind, 0, 0, None, ShapeSet);
        }
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    ours = want;
}

// A window manager that shapes its frame anew (on a resize, say) is followed by ours again;
// the extents tell its shape from the one given here.
void LinuxWindow::frame_shape_changed(unsigned long frame, int kind, bool shaped, int x, int y, unsigned width,
                                      unsigned height) {
    if (destroyed_ || (kind != ShapeBounding && kind != ShapeInput)) return;
    auto it = std::find_if(frames_.begin(), frames_.end(), [&](const Frame& f) { return f.window == frame; });
    if (it == frames_.end()) return;
    bool ours = false;
    if (kind == ShapeInput) {
        if (!ignore_cursor_) return;
        ours = shaped && width == 0 && height == 0;
    } else {
        if (!follows_drawing_ || !outline_) return;
        const XRectangle e = outline_->extents();
        ours = shaped && width == e.width && height == e.height &&
               (e.width == 0 || (x == e.x + it->dx && y == e.y + it->dy));
    }
    if (!ours) shape_frames(kind);
}

// Called with the compositing manager's state: without one the window is cut to its drawing,
// drawn again whole to be read; with one it takes its whole rectangle again.
void LinuxWindow::follow_drawing(bool on) {
    GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (destroyed_ || !gdk || !GDK_IS_X11_WINDOW(gdk) || !outline_ || on == follows_drawing_) return;
    follows_drawing_ = on;
    const int scale = gtk_widget_get_scale_factor(window_);
    outline_->resize(gdk_window_get_width(gdk) * scale, gdk_window_get_height(gdk) * scale);
    if (on) {
        // Nothing shows until the page's drawing has been read.
        set_bounding_shape();
        gtk_widget_queue_draw(window_);
        return;
    }
    Display* x = GDK_WINDOW_XDISPLAY(gdk);
    XShapeCombineMask(x, gdk_x11_window_get_xid(gdk), ShapeBounding, 0, 0, None, ShapeSet);
    shape_frames(ShapeBounding);
    // What was cut away was never drawn into the window: drawn whole again for the compositor.
    gtk_widget_queue_draw(window_);
}

// The window's pixels and its shape come from one picture. In each frame GTK draws, the web view
// paints its whole picture into memory of our own, and that picture is what the window gets over
// the area being painted, and what the outline takes there: the outline stays what the window
// holds, and its new shape reaches the X server with the pixels (send_outline_changes). The view itself
// paints nothing into the window: asked for a part (an area the X server exposed when the shape
// grew, say) it may paint less than that part, and what it left out would show black under the
// shape until the next frame.
gboolean LinuxWindow::on_drawn(GtkWidget*, cairo_t* cr, gpointer self_ptr) {
    auto* self = static_cast<LinuxWindow*>(self_ptr);
    if (!self->follows_drawing_ || !self->web_view_ || !gtk_widget_get_realized(self->web_view_)) return FALSE;
    GdkWindow* gdk = gtk_widget_get_window(self->window_);
    GdkRectangle area;
    if (!gdk || !gdk_cairo_get_clip_rectangle(cr, &area)) return FALSE;
    const int scale = gtk_widget_get_scale_factor(self->window_);
    const int width = gdk_window_get_width(gdk) * scale, height = gdk_window_get_height(gdk) * scale;
    if (width <= 0 || height <= 0) return FALSE;
    if (self->outline_->width() != width || self->outline_->height() != height) self->outline_->resize(width, height);
    cairo_surface_t*& copy = self->drawn_copy_;
    if (copy && (cairo_image_surface_get_width(copy) != width || cairo_image_surface_get_height(copy) != height)) {
        cairo_surface_destroy(copy);
        copy = nullptr;
    }
    if (!copy) {
        copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_surface_set_device_scale(copy, scale, scale);
    }
    cairo_t* c = cairo_create(copy);
    cairo_set_operator(c, CAIRO_OPERATOR_CLEAR);
    cairo_paint(c);
    cairo_set_operator(c, CAIRO_OPERATOR_OVER);
    self->painting_copy_ = true;
    gtk_widget_draw(self->web_view_, c);  // the web view fills the window from its corner
    self->painting_copy_ = false;
    cairo_destroy(c);
    cairo_surface_flush(copy);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) return FALSE;
    const auto* pixels = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(copy));
    const int stride = cairo_image_surface_get_stride(copy) / 4;
    // The outline takes the picture where the window is painted, rectangle by rectangle.
    bool changed = false;
    cairo_rectangle_list_t* parts = cairo_copy_clip_rectangle_list(cr);
    if (parts->status == CAIRO_STATUS_SUCCESS) {
        for (int i = 0; i < parts->num_rectangles; ++i) {
            const cairo_rectangle_t& r = parts->rectangles[i];
            const int x0 = std::clamp(int(std::floor(r.x * scale)), 0, width);
            const int y0 = std::clamp(int(std::floor(r.y * scale)), 0, height);
            const int x1 = std::clamp(int(std::ceil((r.x + r.width) * scale)), 0, width);
            const int y1 = std::clamp(int(std::ceil((r.y + r.height) * scale)), 0, height);
            if (x1 <= x0 || y1 <= y0) continue;
            changed |= self->outline_->take(pixels + size_t(y0) * stride + x0, stride, x1 - x0, y1 - y0, x0, y0);
        }
    } else {
        // A clip GTK never sets: the window is painted whole, next frame.
        gtk_widget_queue_draw(self->window_);
    }
    cairo_rectangle_list_destroy(parts);
    // The picture moved on outside the painted area (the engine's damage fell short): the window
    // catches up with it in the next frame.
    const bool whole = area.x <= 0 && area.y <= 0 && (area.x + area.width) * scale >= width &&
                       (area.y + area.height) * scale >= height;
    if (!whole && self->outline_->differs(pixels, stride)) gtk_widget_queue_draw(self->window_);
    cairo_save(cr);
    cairo_set_source_surface(cr, copy, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    // After the picture's upload to GTK's buffer, just before that buffer is copied to the window.
    if (changed) self->send_outline_changes();
    return FALSE;
}

// The web view paints into the window only for a window whose shape does not follow its drawing;
// otherwise on_drawn paints its picture.
gboolean LinuxWindow::on_view_draw(GtkWidget*, cairo_t*, gpointer self_ptr) {
    auto* self = static_cast<LinuxWindow*>(self_ptr);
    return self->follows_drawing_ && !self->painting_copy_;
}

// The window takes the whole outline (at the start, and after a resize). The frames around it
// are cut first to what both outlines share, so that at no moment does a frame show its own
// background where the window is cut away; then the window takes its new shape, then the frames
// take it too.
void LinuxWindow::set_bounding_shape() {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    std::vector<XRectangle> rectangles = outline_->rectangles();
    Display* x = GDK_WINDOW_XDISPLAY(gdk);
    if (frames_bounding_ && !frames_.empty()) {
        GdkDisplay* display = gdk_window_get_display(gdk);
        gdk_x11_display_error_trap_push(display);
        for (const Frame& frame : frames_) {
            XShapeCombineRectangles(x, frame.window, ShapeBounding, frame.dx, frame.dy, rectangles.data(),
                                    int(rectangles.size()), ShapeIntersect, YXBanded);
        }
        gdk_x11_display_error_trap_pop_ignored(display);
    }
    XShapeCombineRectangles(x, gdk_x11_window_get_xid(gdk), ShapeBounding, 0, 0, rectangles.data(), int(rectangles.size()),
                            ShapeSet, YXBanded);
    shape_frames(ShapeBounding);
}

// A frame's pixels reach the window only when GTK copies its buffer there, after on_drawn; and
// the X server may show the screen between any two requests of a client, when its turn ends in
// the middle of them. So each step keeps what shows drawn: the frames around the window and the
// window lose the pixels no longer drawn first; the window gains the newly drawn ones, which the
// frames still hide; GTK copies the pixels; then (once painted) the frames take the window's
// shape. Only what changed goes out: a few pixels along a moving paw, not the whole cat.
void LinuxWindow::send_outline_changes() {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    if (!outline_->given_whole()) return set_bounding_shape();
    DrawnOutline::Change change = outline_->changes();
    Display* x = GDK_WINDOW_XDISPLAY(gdk);
    auto combine = [x](::Window window, int dx, int dy, std::vector<XRectangle>& rectangles, int op) {
        if (!rectangles.empty()) {
            XShapeCombineRectangles(x, window, ShapeBounding, dx, dy, rectangles.data(), int(rectangles.size()), op,
                                    YXBanded);
        }
    };
    if (frames_bounding_ && !frames_.empty()) {
        GdkDisplay* display = gdk_window_get_display(gdk);
        gdk_x11_display_error_trap_push(display);
        for (const Frame& frame : frames_) combine(frame.window, frame.dx, frame.dy, change.lost, ShapeSubtract);
        gdk_x11_display_error_trap_pop_ignored(display);
    }
    combine(gdk_x11_window_get_xid(gdk), 0, 0, change.lost, ShapeSubtract);
    combine(gdk_x11_window_get_xid(gdk), 0, 0, change.gained, ShapeUnion);
    if (frame_clock_) {
        frames_behind_ = true;
    } else {
        shape_frames(ShapeBounding);
    }
}

void LinuxWindow::on_painted(GdkFrameClock*, gpointer self_ptr) {
    auto* self = static_cast<LinuxWindow*>(self_ptr);
    if (!self->frames_behind_ || self->destroyed_) return;
    self->frames_behind_ = false;
    self->shape_frames(ShapeBounding);
}

void LinuxWindow::set_title(const std::string& title) {
    if (!destroyed_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

void LinuxWindow::focus() {
    if (!destroyed_) gtk_window_present(GTK_WINDOW(window_));
}

void LinuxWindow::unminimize() {
    if (!destroyed_) gtk_window_deiconify(GTK_WINDOW(window_));
}

void LinuxWindow::begin_move_drag() {
    if (destroyed_ || press_button_ == 0) return;
    // The window manager moves the window from where the pointer is now, with the button and
    // time of the press the page is handling.
    auto cursor = platform_.displays().cursor_position();
    int scale = gtk_widget_get_scale_factor(window_);
    int x = cursor ? cursor->x / scale : 0, y = cursor ? cursor->y / scale : 0;
    settle_.reset();
    gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press_button_), x, y, press_time_);
    {
        std::lock_guard lock(state_mutex_);
        state_.move_dragging = true;
    }
    // The drag ends with the button's release, which the window never sees while the window
    // manager holds the pointer: watch the button state instead.
    if (!drag_poll_) drag_poll_ = g_timeout_add(50, &LinuxWindow::poll_drag_end, this);
}

gboolean LinuxWindow::poll_drag_end(gpointer self_ptr) {
    auto* self = static_cast<LinuxWindow*>(self_ptr);
    if (self->platform_.linux_displays().button1_held()) return G_SOURCE_CONTINUE;
    self->drag_poll_ = 0;
    std::lock_guard lock(self->state_mutex_);
    self->state_.move_dragging = false;
    return G_SOURCE_REMOVE;
}

WindowState LinuxWindow::state() const {
    std::lock_guard lock(state_mutex_);
    return state_;
}

}  // namespace zephlin::platform::linux_gtk
