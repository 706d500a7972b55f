// The focused window and the password-field answer, kept up to date by a
// thread of its own: _NET_ACTIVE_WINDOW changes arrive as property events on
// a private XCB connection (focus_x.cpp), and focus changes of accessible programs as
// AT-SPI2 events on the accessibility bus (focus_bus.cpp); looks at the focus for keys are
// key_look.cpp's. All of it runs on the thread's own GLib main context, so nothing here waits
// on the main thread or makes a D-Bus call per key press.

#include <poll.h>

#include "platform/linux/focus_watcher_impl.h"

namespace zephlin::platform::linux_x11 {

void FocusWatcher::Impl::post(void (*work)(Impl*)) {
    struct Call {
        Impl* impl;
        void (*work)(Impl*);
    };
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, +[](gpointer data) -> gboolean {
        auto* call = static_cast<Call*>(data);
        call->work(call->impl);
        return G_SOURCE_REMOVE;
    }, new Call{this, work}, +[](gpointer data) { delete static_cast<Call*>(data); });
    g_source_attach(source, context);
    g_source_unref(source);
}

void FocusWatcher::Impl::run() {
    g_main_context_push_thread_default(context);
    start_x();
    start_accessibility();
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
}
FocusWatcher::FocusWatcher() : impl_(std::make_unique<Impl>()) {
    impl_->context = g_main_context_new();
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

FocusWatcher::~FocusWatcher() {
    g_main_loop_quit(impl_->loop);
    if (impl_->thread.joinable()) impl_->thread.join();
    if (impl_->bus) {
        if (impl_->subscription) g_dbus_connection_signal_unsubscribe(impl_->bus, impl_->subscription);
        if (impl_->joins) g_dbus_connection_signal_unsubscribe(impl_->bus, impl_->joins);
        if (impl_->gains_filter) g_dbus_connection_remove_filter(impl_->bus, impl_->gains_filter);
        if (impl_->inserts) g_dbus_connection_signal_unsubscribe(impl_->bus, impl_->inserts);
        g_object_unref(impl_->bus);
    }
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
    if (impl_->xcb) xcb_disconnect(impl_->xcb);
}

Focus FocusWatcher::focus() {
    std::lock_guard lock(impl_->mutex);
    return {impl_->active, impl_->serial};
}

// A key comes on the raw input thread's connection, the activation of the window it was typed
// into on this thread's: the X server sent the activation first, but this thread may not have
// read it yet. Its connection is waited on until it holds nothing unread. Briefly: a key held
// here ages, and one older than the main loop's 100 ms is dropped (a 250 ms bound lost ordinary
// letters beside eight busy loops).
Focus FocusWatcher::settled_focus() {
    constexpr auto kSettleWait = std::chrono::milliseconds(50);
    const auto until = std::chrono::steady_clock::now() + kSettleWait;
    std::unique_lock lock(impl_->mutex);
    if (const int fd = impl_->x_fd.load(); fd >= 0) {
        pollfd unread{fd, POLLIN, 0};
        while (impl_->handling_x || (::poll(&unread, 1, 0) == 1 && (unread.revents & POLLIN))) {
            const uint64_t seen = impl_->x_passes;
            if (!impl_->x_passed.wait_until(lock, until, [&] { return impl_->x_passes != seen; })) break;
        }
    }
    return {impl_->active, impl_->serial};
}

// Any thread: the question to the active program goes out on the watcher's.
void FocusWatcher::note_press(std::chrono::steady_clock::time_point at, std::optional<Point> point) {
    if (!impl_->accessible.load()) return;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->press = Impl::Press{at, point, ++impl_->tick};
    }
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, +[](gpointer self) -> gboolean {
        auto* impl = static_cast<Impl*>(self);
        impl->press_asks_left = int(std::size(Impl::kPressAskAfter));
        impl->ask_about_press_later();
        return G_SOURCE_REMOVE;
    }, impl_.get(), nullptr);
    g_source_attach(source, impl_->context);
    g_source_unref(source);
}

// Any thread: the look itself runs on the watcher's, one at a time; keys that come while one
// runs are covered by the next.
uint64_t FocusWatcher::note_key(bool moves_focus) {
    if (!impl_->accessible.load()) return 0;
    uint64_t ticket;
    bool begin;
    {
        std::lock_guard lock(impl_->mutex);
        ticket = ++impl_->key_tickets;
        // A key that comes while the focus is known to be in a password field went there, or
        // within the hold after it, however late its look answers and wherever the focus is then.
        // Known: no press or Tab since may have moved it (keys after those wait to learn where).
        if (!impl_->press && !impl_->move_pending && impl_->reading_now() == 1)
            impl_->password_seen = std::chrono::steady_clock::now();
        if (moves_focus) {
            impl_->move_pending = true;
            impl_->move_ticket = ticket;
            impl_->move_tick = ++impl_->tick;
            impl_->move_at = std::chrono::steady_clock::now();
        }
        begin = !impl_->looking;
        impl_->looking = true;
        if (!begin) impl_->look_again = true;
    }
    if (begin) impl_->post([](Impl* impl) { impl->begin_look(); });
    return ticket;
}

void FocusWatcher::on_key_look(std::function<void()> ended) {
    std::lock_guard lock(impl_->mutex);
    impl_->look_ended = std::move(ended);
}

std::optional<PasswordSnapshot> FocusWatcher::snapshot() {
    if (!impl_->accessible.load()) return std::nullopt;
    std::lock_guard lock(impl_->mutex);
    PasswordSnapshot snapshot;
    snapshot.focus = {impl_->active, impl_->serial};
    snapshot.read_after_press = impl_->read_after_press;
    snapshot.focus_after_press = impl_->focus_after_press;
    snapshot.press_unread = impl_->press_unread;
    snapshot.key_check = impl_->key_check;
    snapshot.reading = impl_->reading_now();
    return snapshot;
}

}  // namespace zephlin::platform::linux_x11
