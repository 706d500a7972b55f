#pragma once
// Hears what hides keys from the password guard (see keyboard_grab.h) on the focus watcher's
// own X connection and main context: focus events of the root window, of every top-level window
// and of the window that has the focus; the screen saver extension's notices; the session's
// screen-saver service. Focus events come on the same connection as the watcher's look at the
// focus, so a grab that began before a key is known when that look has its answer.
//
// Used on the watcher's thread only, between start() and the end of that thread.

#include <gio/gio.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/linux/keyboard_grab.h"


namespace zephlin::platform::linux_x11 {

class KeyboardGrabWatch {
public:
    KeyboardGrabWatch() = default;
    KeyboardGrabWatch(const KeyboardGrabWatch&) = delete;
    KeyboardGrabWatch& operator=(const KeyboardGrabWatch&) = delete;
    ~KeyboardGrabWatch();

    // The root window must already select focus changes (with whatever else the watcher selects
    // there). `ended` is called each time keys stop being hidden; `drain` takes in the events that
    // came in with a reply and wait in xcb's queue, where the connection's descriptor no longer
    // shows them.
    void start(xcb_connection_t* xcb, uint32_t root, std::function<void()> ended, std::function<void()> drain);
    // Every event of the connection passes by here; the watch takes in what it needs.
    void take(const xcb_generic_event_t* event);
    // The window that has the keyboard focus, as a look found it.
    void follow(uint32_t window);
    // Whether keys typed before this call are hidden. A lock the session's screen-saver service
    // announced before the key may still be on its way to us: the service is pinged first, and
    // its answer comes after every signal it sent before it (see catch_up_with_saver).
    bool hides();

private:
    void select_focus_changes(uint32_t window);
    void refollow_soon();
    void apply(KeysHidden change);
    void watch_session_saver();
    void forget_early_lock();
    void catch_up_with_saver();
    static void on_saver_active(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant* parameters, gpointer self);

    xcb_connection_t* xcb_ = nullptr;
    uint32_t root_ = 0;
    uint32_t followed_ = 0;
    uint8_t saver_event_ = 0;  // the screen saver extension's event code; 0 without it
    bool refollow_pending_ = false;
    GMainContext* context_ = nullptr;
    std::function<void()> ended_;
    std::function<void()> drain_;
    KeyboardGrab grab_;
    // The session's screen-saver service.
    GDBusConnection* session_ = nullptr;
    // A lock as the session bus's own thread reads it, before this thread's turn comes: a key typed
    // right after the lock is hidden. Its end counts only once this thread has taken it in (and
    // held the keys after it). Shared with the bus's thread, which may outlive this watch.
    struct LockHeard {
        std::atomic<bool> locked{false};
        std::mutex mutex;
        std::string owner;  // the service's name on the bus, the only sender believed
    };
    std::shared_ptr<LockHeard> lock_heard_ = std::make_shared<LockHeard>();
    guint saver_filter_ = 0;
    GCancellable* cancel_ = nullptr;
    guint saver_signal_ = 0;
    guint saver_name_ = 0;
    uint64_t saver_news_ = 0;  // one more per ActiveChanged heard
};

}  // namespace zephlin::platform::linux_x11
