// The focused window and the password-field answer, kept up to date by a
// thread of its own: _NET_ACTIVE_WINDOW changes arrive as property events on
// a private XCB connection, and focus changes of accessible programs as
// AT-SPI2 events on the accessibility bus. Both run on the thread's own GLib
// main context, so nothing here waits on the main thread or makes a D-Bus
// call per key press.

#include <atspi/atspi.h>
#include <glib-unix.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>

#include "base/log.h"
#include "platform/linux/linux_input.h"

namespace zephlin::platform::linux_x11 {

struct FocusWatcher::Impl {
    std::mutex mutex;  // guards the four fields below
    uint32_t active = 0;
    uint32_t active_pid = 0;
    uint64_t serial = 0;                // one more per accessibility focus change
    std::map<uint32_t, uint8_t> by_pid;  // the last focused element's answer per program
    std::atomic<bool> accessible{false};

    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    xcb_connection_t* xcb = nullptr;
    uint32_t root = 0;
    uint32_t active_atom = 0;
    uint32_t pid_atom = 0;

    uint32_t intern(const char* name) {
        auto reply = xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, uint16_t(std::strlen(name)), name), nullptr);
        uint32_t atom = reply ? reply->atom : 0;
        free(reply);
        return atom;
    }

    uint32_t read32(uint32_t window, uint32_t property, uint32_t type) {
        auto reply = xcb_get_property_reply(xcb, xcb_get_property(xcb, 0, window, property, type, 0, 1), nullptr);
        uint32_t value = 0;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            value = *static_cast<uint32_t*>(xcb_get_property_value(reply));
        free(reply);
        return value;
    }

    void read_active() {
        uint32_t window = read32(root, active_atom, XCB_ATOM_WINDOW);
        uint32_t pid = window ? read32(window, pid_atom, XCB_ATOM_CARDINAL) : 0;
        std::lock_guard lock(mutex);
        active = window;
        active_pid = pid;
    }

    static gboolean on_x(gint, GIOCondition condition, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        // Events that arrive while the active window is read wait in xcb's queue, where the
        // descriptor no longer shows them: drain again until a pass finds no change.
        for (bool changed = true; changed;) {
            changed = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(impl->xcb)) {
                if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
                    reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == impl->active_atom)
                    changed = true;
                free(event);
            }
            if (changed) impl->read_active();
        }
        if ((condition & (G_IO_HUP | G_IO_ERR)) || xcb_connection_has_error(impl->xcb)) return G_SOURCE_REMOVE;
        return G_SOURCE_CONTINUE;
    }

    static void on_focus(AtspiEvent* event, void* self) {
        auto* impl = static_cast<Impl*>(self);
        if (event->detail1 == 1 && event->source) {
            GError* error = nullptr;
            AtspiRole role = atspi_accessible_get_role(event->source, &error);
            uint8_t reading = error ? 2 : role == ATSPI_ROLE_PASSWORD_TEXT ? 1 : 0;
            g_clear_error(&error);
            guint pid = atspi_accessible_get_process_id(event->source, &error);
            if (!error) {
                std::lock_guard lock(impl->mutex);
                impl->by_pid[pid] = reading;
                ++impl->serial;
            }
            g_clear_error(&error);
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    void start_x() {
        xcb = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(xcb)) {
            xcb_disconnect(xcb);
            xcb = nullptr;
            append_update_log("input: no X display; the focused window is unknown");
            return;
        }
        root = xcb_setup_roots_iterator(xcb_get_setup(xcb)).data->root;
        active_atom = intern("_NET_ACTIVE_WINDOW");
        pid_atom = intern("_NET_WM_PID");
        uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(xcb, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(xcb);
        read_active();
        GSource* source = g_unix_fd_source_new(xcb_get_file_descriptor(xcb), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
        g_source_set_callback(source, G_SOURCE_FUNC(+[](gint fd, GIOCondition c, gpointer self) { return on_x(fd, c, self); }),
                              this, nullptr);
        g_source_attach(source, context);
        g_source_unref(source);
    }

    void start_accessibility() {
        // Without a bus libatspi cannot run; ask before it attaches anything.
        if (!atspi_get_a11y_bus()) {
            append_update_log("input: no accessibility bus; password fields cannot be recognised");
            return;
        }
        atspi_set_main_context(context);
        if (atspi_init() > 1) {
            append_update_log("input: the accessibility bus refused us; password fields cannot be recognised");
            return;
        }
        // A program that does not answer holds up this thread only, and not for long.
        atspi_set_timeout(250, 2000);
        AtspiEventListener* listener = atspi_event_listener_new(&Impl::on_focus, this, nullptr);
        GError* error = nullptr;
        if (!atspi_event_listener_register(listener, "object:state-changed:focused", &error)) {
            append_update_log(std::string("input: no accessibility focus events: ") + (error ? error->message : "?"));
            g_clear_error(&error);
            return;
        }
        accessible.store(true);
    }

    void run() {
        g_main_context_push_thread_default(context);
        start_x();
        start_accessibility();
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    }
};

FocusWatcher::FocusWatcher() : impl_(std::make_unique<Impl>()) {
    impl_->context = g_main_context_new();
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

FocusWatcher::~FocusWatcher() {
    g_main_loop_quit(impl_->loop);
    if (impl_->thread.joinable()) impl_->thread.join();
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
    if (impl_->xcb) xcb_disconnect(impl_->xcb);
}

Focus FocusWatcher::focus() {
    std::lock_guard lock(impl_->mutex);
    return {impl_->active, impl_->serial};
}

std::optional<PasswordSnapshot> FocusWatcher::snapshot() {
    if (!impl_->accessible.load()) return std::nullopt;
    std::lock_guard lock(impl_->mutex);
    PasswordSnapshot snapshot;
    snapshot.focus = {impl_->active, impl_->serial};
    auto it = impl_->by_pid.find(impl_->active_pid);
    snapshot.reading = impl_->active_pid != 0 && it != impl_->by_pid.end() ? it->second : 2;
    return snapshot;
}

}  // namespace zephlin::platform::linux_x11
