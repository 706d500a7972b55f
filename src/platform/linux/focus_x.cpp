// The focus watcher's X side: the active window from _NET_ACTIVE_WINDOW property events on a
// private xcb connection, the client that holds a window, and the answers to pings.
#include <glib-unix.h>
#include <xcb/res.h>

#include <algorithm>

#include "base/start_notes.h"

#include "platform/linux/focus_watcher_impl.h"

namespace zephlin::platform::linux_x11 {

uint32_t FocusWatcher::Impl::intern(const char* name) {
    auto reply = xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, uint16_t(std::strlen(name)), name), nullptr);
    uint32_t atom = reply ? reply->atom : 0;
    free(reply);
    return atom;
}

uint32_t FocusWatcher::Impl::read32(uint32_t window, uint32_t property, uint32_t type) {
    auto reply = xcb_get_property_reply(xcb, xcb_get_property(xcb, 0, window, property, type, 0, 1), nullptr);
    uint32_t value = 0;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<uint32_t*>(xcb_get_property_value(reply));
    free(reply);
    return value;
}

void FocusWatcher::Impl::read_active() {
    uint32_t window = read32(root, active_atom, XCB_ATOM_WINDOW);
    uint32_t pid = window ? pid_of_client(window) : 0;
    // A window that maps focused has its element's gain told before the window manager names it
    // active: an element that gained the focus just before this change may be in either window.
    constexpr auto kGainBeforeActivation = std::chrono::seconds(1);
    if (desk && std::chrono::steady_clock::now() - desk->gained < kGainBeforeActivation) desk->window = 0;
    bool unknown;
    bool waiting;
    {
        std::lock_guard lock(mutex);
        if (window == active && pid == active_pid) return;
        const bool same_program = pid == active_pid;
        active = window;
        active_pid = pid;
        const uint64_t previous = activated_tick;
        activated_tick = ++tick;
        // A program that answers tells where its focus is about when it becomes active,
        // sometimes before this thread hears of the activation; until then the guard holds keys.
        const auto news = by_pid.find(pid);
        answered = pid == 0 || !accessible.load() || off_bus.contains(pid) || no_root.contains(pid) ||
                   (news != by_pid.end() && answered_on_activation(news->second, previous, same_program));
        unknown = !answered && news == by_pid.end();
        waiting = !answered;
    }
    // A program never heard from: ask the accessibility bus at once whether it will
    // answer at all (a terminal without accessibility never does).
    if (unknown && !on_accessibility_bus(pid)) {
        off_bus.insert(pid);
        std::lock_guard lock(mutex);
        // The same focus, now with its answer: keys held for it meanwhile still count.
        if (active_pid == pid) answered = true;
        return;
    }
    // A program whose news does not come (its bridge drops what it sends before it has
    // heard who listens, as a password prompt that starts focused may) is asked itself.
    asks_left = waiting ? int(std::size(kAskAfter)) : 0;
    ask_later();
}

bool FocusWatcher::Impl::on_active_window(Point point) {
    uint32_t window;
    {
        std::lock_guard lock(mutex);
        window = active;
    }
    if (!xcb || window == 0) return false;
    auto* at = xcb_translate_coordinates_reply(
        xcb, xcb_translate_coordinates(xcb, root, root, int16_t(point.x), int16_t(point.y)), nullptr);
    const uint32_t top = at ? at->child : 0;
    free(at);
    bool found = false;
    for (int depth = 0; top != 0 && !found && window != 0 && window != root && depth < 16; ++depth) {
        found = window == top;
        auto* tree = xcb_query_tree_reply(xcb, xcb_query_tree(xcb, window), nullptr);
        window = tree ? tree->parent : 0;
        free(tree);
    }
    // Events that came in with the replies wait in xcb's queue, where the descriptor no
    // longer shows them.
    on_x(0, G_IO_IN, this);
    return found;
}

auto FocusWatcher::Impl::client_at(uint32_t window) -> Client {
    Client top;
    // 0 and 1 are no focus and the focus following the pointer.
    for (int depth = 0; window > 1 && window != root && depth < 8; ++depth) {
        auto state = xcb_get_property(xcb, 0, window, wm_state_atom, XCB_ATOM_ANY, 0, 1);
        auto protocols = xcb_get_property(xcb, 0, window, protocols_atom, XCB_ATOM_ATOM, 0, 64);
        auto tree = xcb_query_tree(xcb, window);
        auto* state_reply = xcb_get_property_reply(xcb, state, nullptr);
        auto* protocols_reply = xcb_get_property_reply(xcb, protocols, nullptr);
        auto* tree_reply = xcb_query_tree_reply(xcb, tree, nullptr);
        Client found{window};
        if (protocols_reply && protocols_reply->format == 32) {
            auto* atoms = static_cast<uint32_t*>(xcb_get_property_value(protocols_reply));
            const int count = xcb_get_property_value_length(protocols_reply) / 4;
            found.answers_ping = std::find(atoms, atoms + count, ping_atom) != atoms + count;
        }
        const bool managed = state_reply && state_reply->type != XCB_NONE;
        const uint32_t parent = tree_reply ? tree_reply->parent : 0;
        free(state_reply);
        free(protocols_reply);
        free(tree_reply);
        if (managed || parent == root) found.pid = pid_of_client(window);
        if (managed) return found;
        if (parent == root) top = found;
        window = parent;
    }
    return top;
}

gboolean FocusWatcher::Impl::on_x(gint, GIOCondition condition, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    {
        std::lock_guard lock(impl->mutex);
        impl->handling_x = true;
    }
    // Events that arrive while the active window is read wait in xcb's queue, where the
    // descriptor no longer shows them: drain again until a pass finds no change.
    for (bool changed = true; changed;) {
        changed = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(impl->xcb)) {
            impl->grab_watch.take(event);
            const uint8_t type = event->response_type & 0x7F;
            if (type == XCB_PROPERTY_NOTIFY &&
                reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == impl->active_atom)
                changed = true;
            else if (type == XCB_CLIENT_MESSAGE)
                impl->take_pong(*reinterpret_cast<xcb_client_message_event_t*>(event));
            free(event);
        }
        if (changed) impl->read_active();
    }
    {
        std::lock_guard lock(impl->mutex);
        impl->handling_x = false;
        ++impl->x_passes;
    }
    impl->x_passed.notify_all();
    if ((condition & (G_IO_HUP | G_IO_ERR)) || xcb_connection_has_error(impl->xcb)) {
        impl->x_fd.store(-1);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void FocusWatcher::Impl::start_x() {
    xcb = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(xcb)) {
        xcb_disconnect(xcb);
        xcb = nullptr;
        start_notes().note("input: focus display", {"input: no X display; the focused window is unknown"});
        return;
    }
    start_notes().note("input: focus display", {});
    root = xcb_setup_roots_iterator(xcb_get_setup(xcb)).data->root;
    active_atom = intern("_NET_ACTIVE_WINDOW");
    // The process of a window's client as the X server knows it: a program's own _NET_WM_PID
    // is a number of its own namespace in a sandbox, and of another machine for a remote one.
    if (auto* version = xcb_res_query_version_reply(xcb, xcb_res_query_version(xcb, 1, 2), nullptr)) {
        x_resource = version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2);
        free(version);
    }
    if (!x_resource)
        start_notes().note("input: X client processes",
                           {"input: the X server has no X-Resource 1.2; windows cannot be matched to programs"});
    else
        start_notes().note("input: X client processes", {});
    wm_state_atom = intern("WM_STATE");
    protocols_atom = intern("WM_PROTOCOLS");
    ping_atom = intern("_NET_WM_PING");
    // The programs send their answers to pings to the root window, for those who take in its
    // substructure notification (GTK's) or its structure notification (Qt's) or both.
    // Focus changes tell of keyboard grabs (see grab_watch).
    uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE |
                    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(xcb, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(xcb);
    read_active();
    // Keys typed up to 0.3 s after a grab or a lock ends are dropped, as after a password
    // field: a key typed into the prompt may be looked at only after its grab has ended.
    grab_watch.start(
        xcb, root,
        [this] {
            std::lock_guard lock(mutex);
            password_seen = std::chrono::steady_clock::now();
        },
        [this] { on_x(0, G_IO_IN, this); });
    GSource* source = g_unix_fd_source_new(xcb_get_file_descriptor(xcb), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(source, G_SOURCE_FUNC(+[](gint fd, GIOCondition c, gpointer self) { return on_x(fd, c, self); }),
                          this, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
    x_fd.store(xcb_get_file_descriptor(xcb));
}

// The process of the client that created `window`, from the X-Resource extension; 0 when the
// server cannot tell (a client on another machine, one that has gone, no extension).
uint32_t FocusWatcher::Impl::pid_of_client(uint32_t window) {
    if (!x_resource) return 0;
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto* reply = xcb_res_query_client_ids_reply(xcb, xcb_res_query_client_ids(xcb, 1, &spec), nullptr);
    if (!reply) return 0;
    uint32_t pid = 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem && pid == 0; xcb_res_client_id_value_next(&it))
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && xcb_res_client_id_value_value_length(it.data) >= 1)
            pid = *xcb_res_client_id_value_value(it.data);
    free(reply);
    return pid;
}

}  // namespace zephlin::platform::linux_x11
