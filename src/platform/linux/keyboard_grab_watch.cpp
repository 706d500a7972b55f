#include "platform/linux/keyboard_grab_watch.h"

#include <X11/extensions/saver.h>
#include <sys/uio.h>
#include <xcb/xcbext.h>

#include <cstdlib>

namespace zephlin::platform::linux_x11 {

namespace {

// The screen saver extension, spoken on the watcher's own connection: two requests and one
// event, written out here rather than bringing in another xcb library for them.
xcb_extension_t saver_extension = {ScreenSaverName, 0};
constexpr uint8_t kSaverQueryInfo = 1;
constexpr uint8_t kSaverSelectInput = 2;

struct SaverQueryInfo {
    uint8_t major = 0;  // both opcodes and the length are filled in by xcb
    uint8_t minor = 0;
    uint16_t length = 0;
    uint32_t drawable;
};
struct SaverSelectInput {
    uint8_t major = 0;
    uint8_t minor = 0;
    uint16_t length = 0;
    uint32_t drawable;
    uint32_t event_mask;
};
static_assert(sizeof(SaverQueryInfo) == 8 && sizeof(SaverSelectInput) == 12);

template <class Request>
unsigned send_saver_request(xcb_connection_t* xcb, Request& request, uint8_t minor, bool has_reply) {
    xcb_protocol_request_t protocol{2, &saver_extension, minor, uint8_t(!has_reply)};
    iovec parts[4];  // xcb writes into the two before the request's own
    parts[2] = {&request, sizeof request};
    parts[3] = {nullptr, 0};
    return xcb_send_request(xcb, has_reply ? XCB_REQUEST_CHECKED : 0, parts + 2, &protocol);
}

constexpr const char* kSaverService = "org.freedesktop.ScreenSaver";
// How long a look waits for the screen-saver service's answer to a ping; a service that does not
// answer in time leaves the keys to what this thread knows.
constexpr int kSaverPingWait = 200;  // ms

}  // namespace

KeyboardGrabWatch::~KeyboardGrabWatch() {
    if (cancel_) {
        g_cancellable_cancel(cancel_);
        g_object_unref(cancel_);
    }
    if (session_) {
        if (saver_filter_) g_dbus_connection_remove_filter(session_, saver_filter_);
        if (saver_signal_) g_dbus_connection_signal_unsubscribe(session_, saver_signal_);
        if (saver_name_) g_bus_unwatch_name(saver_name_);
        g_object_unref(session_);
    }
    if (context_) g_main_context_unref(context_);
}

void KeyboardGrabWatch::start(xcb_connection_t* xcb, uint32_t root, std::function<void()> ended,
                              std::function<void()> drain) {
    xcb_ = xcb;
    root_ = root;
    ended_ = std::move(ended);
    drain_ = std::move(drain);
    context_ = g_main_context_ref_thread_default();
    // Every top-level window, and each one made later: a grab's start and end reach the
    // top-level windows on the focus's way, and a prompt's own window, even when the focus moved
    // meanwhile to a window not followed yet.
    if (auto* tree = xcb_query_tree_reply(xcb, xcb_query_tree(xcb, root), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) select_focus_changes(children[i]);
        free(tree);
    }
    if (auto* focus = xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr)) {
        follow(focus->focus);
        free(focus);
    }
    const xcb_query_extension_reply_t* saver = xcb_get_extension_data(xcb, &saver_extension);
    if (saver && saver->present) {
        saver_event_ = saver->first_event + ScreenSaverNotify;
        SaverSelectInput select{.drawable = root, .event_mask = ScreenSaverNotifyMask};
        send_saver_request(xcb, select, kSaverSelectInput, false);
        SaverQueryInfo query{.drawable = root};
        xcb_generic_error_t* error = nullptr;
        const unsigned asked = send_saver_request(xcb, query, kSaverQueryInfo, true);
        auto* info = static_cast<uint8_t*>(xcb_wait_for_reply(xcb, asked, &error));
        if (info) apply(grab_.screen_saver(info[1] == ScreenSaverOn));
        free(info);
        free(error);
    }
    xcb_flush(xcb);
    watch_session_saver();
    // Events that came in with the replies wait in xcb's queue.
    if (drain_) drain_();
}

void KeyboardGrabWatch::take(const xcb_generic_event_t* event) {
    // A client may send any event to any window: only the X server's own are news.
    if (!xcb_ || (event->response_type & 0x80)) return;
    const uint8_t type = event->response_type & 0x7F;
    if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) {
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        apply(grab_.focus_event(focus->detail, focus->mode));
        if (focus_moved(focus->detail, focus->mode)) refollow_soon();
    } else if (type == XCB_CREATE_NOTIFY) {
        const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        if (created->parent == root_) {
            select_focus_changes(created->window);
            xcb_flush(xcb_);
        }
    } else if (saver_event_ != 0 && type == saver_event_) {
        const uint8_t state = reinterpret_cast<const uint8_t*>(event)[1];
        if (state != ScreenSaverCycle) apply(grab_.screen_saver(state == ScreenSaverOn));
    }
}

bool KeyboardGrabWatch::hides() {
    if (grab_.hides() || lock_heard_->locked.load()) return true;
    catch_up_with_saver();
    return lock_heard_->locked.load();
}

// A lock announced just before a key reaches us on the session bus, the key on the X server's
// connection: the two are not ordered, and the bus's thread may read the signal only after the
// look has asked. The bus keeps the order of what one sender sends to one receiver, and the
// service answers a ping only after the signals it sent before: once its answer is here, the
// bus's thread has passed every such signal through the filter that sets the early lock.
void KeyboardGrabWatch::catch_up_with_saver() {
    std::string owner;
    {
        std::lock_guard lock(lock_heard_->mutex);
        owner = lock_heard_->owner;
    }
    if (!session_ || owner.empty()) return;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(session_, owner.c_str(), "/org/freedesktop/ScreenSaver",
                                                  "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kSaverPingWait, cancel_, &error);
    g_clear_error(&error);
    if (reply) g_variant_unref(reply);
}

void KeyboardGrabWatch::follow(uint32_t window) {
    // 0 and 1 are no focus and the focus following the pointer: the root window hears of those.
    if (!xcb_ || window <= 1 || window == root_ || window == followed_) return;
    followed_ = window;
    select_focus_changes(window);
    xcb_flush(xcb_);
}

// Only windows of other programs, where this connection selects nothing else: the mask replaces
// what it selected there before. (A window gone meanwhile gives an error, which is ignored.)
void KeyboardGrabWatch::select_focus_changes(uint32_t window) {
    const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(xcb_, window, XCB_CW_EVENT_MASK, &mask);
}

// The focus went elsewhere: the window that has it now is followed, once the events of this
// turn are taken in.
void KeyboardGrabWatch::refollow_soon() {
    if (refollow_pending_ || !context_) return;
    refollow_pending_ = true;
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, +[](gpointer self) -> gboolean {
        auto* watch = static_cast<KeyboardGrabWatch*>(self);
        watch->refollow_pending_ = false;
        if (auto* focus = xcb_get_input_focus_reply(watch->xcb_, xcb_get_input_focus(watch->xcb_), nullptr)) {
            watch->follow(focus->focus);
            free(focus);
        }
        if (watch->drain_) watch->drain_();
        return G_SOURCE_REMOVE;
    }, this, nullptr);
    g_source_attach(source, context_);
    g_source_unref(source);
}

void KeyboardGrabWatch::apply(KeysHidden change) {
    if (change == KeysHidden::ended && ended_) ended_();
}

// The session's screen-saver service, where one runs: whether it is active now, and each change.
void KeyboardGrabWatch::watch_session_saver() {
    // Only a session bus that is there already: GLib would otherwise launch one of its own.
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return;
    GError* error = nullptr;
    session_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    if (!session_) return;
    cancel_ = g_cancellable_new();
    saver_filter_ = g_dbus_connection_add_filter(
        session_,
        +[](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) -> GDBusMessage* {
            auto& heard = **static_cast<std::shared_ptr<LockHeard>*>(data);
            if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL ||
                g_strcmp0(g_dbus_message_get_member(message), "ActiveChanged") != 0 ||
                g_strcmp0(g_dbus_message_get_interface(message), kSaverService) != 0)
                return message;
            GVariant* body = g_dbus_message_get_body(message);
            if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(b)"))) return message;
            gboolean active = FALSE;
            g_variant_get(body, "(b)", &active);
            std::lock_guard lock(heard.mutex);
            if (active && !heard.owner.empty() && heard.owner == g_dbus_message_get_sender(message))
                heard.locked.store(true);
            return message;
        },
        new std::shared_ptr<LockHeard>(lock_heard_),
        +[](gpointer data) { delete static_cast<std::shared_ptr<LockHeard>*>(data); });
    // Delivered on this thread's context, the default one of this thread.
    saver_signal_ = g_dbus_connection_signal_subscribe(session_, kSaverService, kSaverService, "ActiveChanged",
                                                       nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &on_saver_active,
                                                       this, nullptr);
    saver_name_ = g_bus_watch_name_on_connection(
        session_, kSaverService, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection* bus, const gchar*, const gchar* owner, gpointer self) {
            auto* watch = static_cast<KeyboardGrabWatch*>(self);
            {
                std::lock_guard lock(watch->lock_heard_->mutex);
                watch->lock_heard_->owner = owner;
            }
            struct Ask {
                KeyboardGrabWatch* watch;
                uint64_t news;
            };
            g_dbus_connection_call(
                bus, owner, "/org/freedesktop/ScreenSaver", kSaverService, "GetActive", nullptr, G_VARIANT_TYPE("(b)"),
                G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, watch->cancel_,
                +[](GObject* source, GAsyncResult* result, gpointer data) {
                    auto* ask = static_cast<Ask*>(data);
                    GError* failure = nullptr;
                    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
                    const bool cancelled = g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_CANCELLED);
                    g_clear_error(&failure);
                    // A change heard since the question is newer than this answer.
                    if (reply && !cancelled && ask->watch->saver_news_ == ask->news) {
                        gboolean active = FALSE;
                        g_variant_get(reply, "(b)", &active);
                        ask->watch->apply(ask->watch->grab_.session_locked(active));
                    }
                    if (reply) g_variant_unref(reply);
                    delete ask;
                },
                new Ask{watch, watch->saver_news_});
        },
        +[](GDBusConnection*, const gchar*, gpointer self) {
            auto* watch = static_cast<KeyboardGrabWatch*>(self);
            {
                std::lock_guard lock(watch->lock_heard_->mutex);
                watch->lock_heard_->owner.clear();
            }
            ++watch->saver_news_;
            watch->forget_early_lock();
            watch->apply(watch->grab_.session_locked(false));
        },
        this, nullptr);
}

void KeyboardGrabWatch::on_saver_active(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                        GVariant* parameters, gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    auto* watch = static_cast<KeyboardGrabWatch*>(self);
    gboolean active = FALSE;
    g_variant_get(parameters, "(b)", &active);
    ++watch->saver_news_;
    // From now on this thread's own state tells: the early word is no longer needed.
    const KeysHidden change = watch->grab_.session_locked(active);
    watch->forget_early_lock();
    watch->apply(change);
}

void KeyboardGrabWatch::forget_early_lock() {
    lock_heard_->locked.store(false);
}

}  // namespace zephlin::platform::linux_x11
