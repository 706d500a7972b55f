// The focused window and the password-field answer, kept up to date by a
// thread of its own: _NET_ACTIVE_WINDOW changes arrive as property events on
// a private XCB connection, and focus changes of accessible programs as
// AT-SPI2 events on the accessibility bus. Both run on the thread's own GLib
// main context, so nothing here waits on the main thread or makes a D-Bus
// call per key press.
//
// The accessibility bus is spoken to through GDBus on this thread's context rather than
// through libatspi: libatspi binds its connections (the bus, and each program's private one)
// to the default main context, which is GTK's on the main thread, so its sources were
// dispatched there while this thread used the same connections, and their bookkeeping broke
// (GLib criticals about sources unreferenced twice).

#include <atspi/atspi-constants.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "base/start_notes.h"
#include "platform/linux/focus_news.h"
#include "platform/linux/keyboard_grab_watch.h"
#include "platform/linux/linux_input.h"

namespace zephlin::platform::linux_x11 {

struct FocusWatcher::Impl {
    std::mutex mutex;  // guards the fields below, up to x_passed
    uint32_t active = 0;
    uint32_t active_pid = 0;
    uint64_t serial = 0;                // one more per accessibility focus change
    std::map<uint32_t, FocusNews> by_pid;
    // The latest mouse press whose effect on the focus has not been read yet, and the time of
    // the latest one whose effect has.
    struct Press {
        std::chrono::steady_clock::time_point at;
        std::optional<Point> point;
        uint64_t tick = 0;
    };
    std::optional<Press> press;
    std::chrono::steady_clock::time_point read_after_press{};
    Focus focus_after_press;  // what that reading found
    // Whether the active program has told where its focus is for this activation. News in
    // by_pid from before is for a focus it may have left: until then the answer is 3, none yet.
    bool answered = true;
    uint64_t tick = 0;            // one more per event this thread hears
    uint64_t activated_tick = 0;  // the event at which the active window last changed
    // Looks at the keyboard focus for keys: the tickets handed out, whether a look runs, whether
    // keys came after it began, and the last one's result.
    uint64_t key_tickets = 0;
    bool looking = false;
    bool look_again = false;
    std::optional<KeyCheck> key_check;
    std::chrono::steady_clock::time_point password_seen{};  // the last password field seen
    // The last key that moves the focus (Tab, Return, Escape) whose looks wait for the desktop to
    // tell where the focus went: its ticket, the event count and time when it came.
    // Whether the desktop's focus was last found in a password field (by a gain, or by a look
    // beside the holder's answer), and the active window then: the guard's state says so while
    // that window stays the active one, so a web page's or a prompt's field switches it on too.
    bool desk_password = false;
    uint32_t desk_password_window = 0;
    bool move_pending = false;
    uint64_t move_ticket = 0;
    uint64_t move_tick = 0;
    std::chrono::steady_clock::time_point move_at{};
    std::function<void()> look_ended;
    // Whether X events are being taken in, and how many passes of that have ended.
    bool handling_x = false;
    uint64_t x_passes = 0;
    std::condition_variable x_passed;
    std::atomic<bool> accessible{false};
    std::atomic<int> x_fd{-1};  // the X connection's descriptor while this thread reads it

    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    xcb_connection_t* xcb = nullptr;
    uint32_t root = 0;
    uint32_t active_atom = 0;
    uint32_t pid_atom = 0;
    uint32_t wm_state_atom = 0;
    uint32_t protocols_atom = 0;
    uint32_t ping_atom = 0;
    GDBusConnection* bus = nullptr;  // the accessibility bus
    guint subscription = 0;
    guint joins = 0;  // names that come to the accessibility bus
    std::map<std::string, uint32_t> pid_by_name;  // this thread only
    // Programs found not on the accessibility bus (a terminal, say), so that switching back to
    // one needs no round trip to the registry; forgotten whenever a program joins the bus.
    std::set<uint32_t> off_bus;  // this thread only
    // The pending question to the active program about its focus, and how many are left.
    guint ask_source = 0;  // this thread only
    int asks_left = 0;     // this thread only
    // The same after a mouse press.
    guint press_source = 0;  // this thread only
    int press_asks_left = 0;  // this thread only

    // The look for keys in progress, waiting for the program to answer a ping; this thread only.
    struct Look {
        uint64_t covers = 0;
        uint32_t client = 0;
        uint32_t pid = 0;
        std::string name;
        uint32_t stamp = 0;
        guint timer = 0;
    };
    std::optional<Look> look;
    uint32_t ping_stamps = 0;      // this thread only
    uint8_t looks_undecided = 0;   // this thread only
    // Another client's keyboard grab or a locked screen; this thread only.
    KeyboardGrabWatch grab_watch;

    // An accessible element: its program's name on the bus, its object path and its answer.
    struct Element {
        std::string owner;
        std::string path;
        uint8_t reading = 2;
        std::string key() const { return owner + path; }
    };
    // Each program's element last known to have the focus, by process; this thread only.
    std::map<uint32_t, Element> last_focused;

    // The desktop's focus as a screen reader follows it: the element that last gained the focus
    // on the whole bus, whatever program told (a web page's process, another program's prompt),
    // and whether it has been seen to lose it since; this thread only.
    struct Desk {
        Element element;
        bool lost = false;
    };
    std::optional<Desk> desk;
    // Whether a program's elements are shown inside another program's window (a web page's
    // process inside the browser's), and that window; by bus name, this thread only.
    struct Embedding {
        bool embedded = false;
        Element window;
    };
    std::map<std::string, Embedding> embeddings;
    // A look waiting for the focus to settle after a key that moves it; this thread only.
    guint settle_timer = 0;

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
            answered = pid == 0 || !accessible.load() || off_bus.contains(pid) ||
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

    // After the focus moves, a program needs a moment to tell where it went.
    static constexpr guint kAskAfter[] = {60, 250, 1000};  // ms, one after another
    // After a press it is asked at once (a press on the focused element moves nothing, and no
    // news comes), then again while keys typed since are held or dropped.
    static constexpr guint kPressAskAfter[] = {0, 25, 60, 150, 350};

    // Runs `ask` after the next delay of `delays` on this thread, in place of one pending in
    // `source`; nothing when `left` is 0.
    template <std::size_t N>
    void schedule(guint& source, int& left, const guint (&delays)[N], void (*ask)(Impl*)) {
        if (source) {
            if (GSource* pending = g_main_context_find_source_by_id(context, source)) g_source_destroy(pending);
            source = 0;
        }
        if (left <= 0) return;
        GSource* timer = g_timeout_source_new(delays[N - left--]);
        struct Call {
            Impl* impl;
            guint* source;
            void (*ask)(Impl*);
        };
        g_source_set_callback(timer, +[](gpointer data) -> gboolean {
            auto* call = static_cast<Call*>(data);
            *call->source = 0;
            call->ask(call->impl);
            return G_SOURCE_REMOVE;
        }, new Call{this, &source, ask}, +[](gpointer data) { delete static_cast<Call*>(data); });
        source = g_source_attach(timer, context);
        g_source_unref(timer);
    }

    void ask_later() { schedule(ask_source, asks_left, kAskAfter, [](Impl* i) { i->ask_active_program(); }); }
    void ask_about_press_later() {
        schedule(press_source, press_asks_left, kPressAskAfter, [](Impl* i) { i->ask_about_press(); });
    }

    // Asks the active program, while it has not told, for its focused element and that
    // element's role; asks again later when nothing has the focus yet. A program that has told
    // nothing after the last question has its focus taken as undecided.
    void ask_active_program() {
        uint32_t pid;
        uint32_t window;
        std::optional<Press> pending;
        uint64_t asked;
        {
            std::lock_guard lock(mutex);
            if (answered || active_pid == 0) return;
            pid = active_pid;
            window = active;
            pending = press;
            asked = ++tick;
        }
        std::optional<Element> element;
        if (std::string name = name_of(pid); !name.empty()) element = focused_element(name);
        // An element whose role did not come is asked about again: no more questions to a
        // program already too busy to answer them.
        const bool on = element && element->reading != kRoleNotRead && pending && lands_on(*element, pending->point);
        std::lock_guard lock(mutex);
        if (answered || active_pid != pid || active != window) return;
        if (element && element->reading == kRoleNotRead) {
            if (asks_left > 0) {
                ask_later();
                return;
            }
            element->reading = 2;  // its role never came: it says nothing
        }
        if (!element) {
            if (asks_left > 0) {
                ask_later();
                return;
            }
            FocusNews& news = by_pid[pid];
            news = {2, false, news.gained, news.lost, {}};
            answered = true;
            ++serial;
            return;
        }
        take_answer(pid, *element, asked, on, pending);
        answered = true;
    }

    // The active program's answer, asked at tick `asked`: its focused element. A press still
    // waiting is settled when it landed on that element (`on`). Under the lock.
    void take_answer(uint32_t pid, const Element& element, uint64_t asked, bool on, const std::optional<Press>& pending) {
        if (take_gain(by_pid[pid], element.key(), element.reading, ++tick)) ++serial;
        if (element.reading == 1) password_seen = std::chrono::steady_clock::now();
        settle(pending, {FocusRead::answer, asked, true, on, element.reading <= 1}, {active, serial});
    }

    // Ends the wait of `pending` when it is still the press waiting and `read` tells where it
    // put the focus: `found`. Under the lock.
    void settle(const std::optional<Press>& pending, const ReadAfterPress& read, Focus found) {
        if (pending && press && press->at == pending->at && settles_press(read, press->tick)) {
            read_after_press = press->at;
            focus_after_press = found;
            press.reset();
        }
    }

    // Settles a press with nothing to read: no program is active, or the active one is not on
    // the accessibility bus (a terminal, say), whose focus stays undecided. Under the lock.
    void settle_unreadable() {
        if (!press) return;
        read_after_press = press->at;
        focus_after_press = {active, serial};
        press.reset();
    }

    // Asks the active program where its focus is after a press; asks again a little later
    // while the answer is not the element the press landed on.
    void ask_about_press() {
        std::optional<Press> pending;
        uint32_t pid;
        uint64_t asked;
        {
            std::lock_guard lock(mutex);
            if (!press) return;
            pending = press;
            pid = active_pid;
            asked = ++tick;
            if (pid == 0 || off_bus.contains(pid)) return settle_unreadable();
        }
        const std::string name = name_of(pid);
        if (name.empty()) {
            off_bus.insert(pid);
            std::lock_guard lock(mutex);
            if (active_pid == pid) settle_unreadable();
            return;
        }
        std::optional<Element> element = focused_element(name);
        const bool on = element && element->reading != kRoleNotRead && lands_on(*element, pending->point);
        {
            std::lock_guard lock(mutex);
            // An element whose role did not come is asked about again, with the press.
            if (element && element->reading != kRoleNotRead && active_pid == pid) {
                take_answer(pid, *element, asked, on, pending);
                answered = true;  // asked after the activation too
            }
            if (!press || press->at != pending->at) return;
        }
        ask_about_press_later();
    }

    // Whether a press at `point` landed on the element itself: the point lies in the active
    // window, where no other window covers it, and on the element but on none of its children
    // (a click into a document may focus a field inside it).
    bool lands_on(const Element& element, const std::optional<Point>& point) {
        const char* owner = element.owner.c_str();
        const char* path = element.path.c_str();
        GVariant* reply = call(owner, path, "org.a11y.atspi.Component", "Contains",
                               g_variant_new("(iiu)", point->x, point->y, 0u), "(b)");
        if (!reply) return false;
        gboolean inside = FALSE;
        g_variant_get(reply, "(b)", &inside);
        g_variant_unref(reply);
        if (!inside) return false;
        reply = call(owner, path, "org.a11y.atspi.Component", "GetAccessibleAtPoint",
                     g_variant_new("(iiu)", point->x, point->y, 0u), "((so))");
        if (!reply) return false;
        const char* child_owner = nullptr;
        const char* child_path = nullptr;
        g_variant_get(reply, "((&s&o))", &child_owner, &child_path);
        const bool itself = std::strcmp(child_path, "/org/a11y/atspi/null") == 0 ||
                            (std::strcmp(child_path, path) == 0 && std::strcmp(child_owner, owner) == 0);
        g_variant_unref(reply);
        return itself;
    }

    // The name a process has on the accessibility bus; empty when it has none.
    std::string name_of(uint32_t pid) {
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& [name, owner] : pid_by_name)
                if (owner == pid) return name;
            if (pass == 0 && !on_accessibility_bus(pid)) return {};  // learns the names of the registry's programs
        }
        return {};
    }

    // An element's answer: 1 a password field, 0 anything else, kRoleNotRead when the question
    // failed (the program may answer the next one).
    uint8_t role_reading(const char* owner, const char* path, guint32* raw = nullptr) {
        GVariant* reply = call(owner, path, "org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)");
        if (!reply) return kRoleNotRead;
        guint32 role = 0;
        g_variant_get(reply, "(u)", &role);
        g_variant_unref(reply);
        if (raw) *raw = role;
        return role == ATSPI_ROLE_PASSWORD_TEXT ? 1 : 0;
    }

    // Whether the top-level window at a screen point is the active window (or the frame the
    // window manager put around it).
    bool on_active_window(Point point) {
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

    // A program's focused element, and its answer; nothing when no element of it has the focus.
    // `answered` (when given) tells a program that answered "none" from one that did not answer.
    std::optional<Element> focused_element(const std::string& name, bool* answered = nullptr) {
        // A match rule: every one of the states (focused), and no condition on attributes,
        // roles or interfaces.
        GVariant* args = g_variant_new_parsed("(([%i, 0], 1, @a{ss} {}, 1, @ai [], 1, @as [], 1, false), @u 1, 1, true)",
                                              gint32(1) << ATSPI_STATE_FOCUSED);
        GVariant* reply = call(name.c_str(), "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Collection", "GetMatches",
                               args, "(a(so))");
        if (answered) *answered = reply != nullptr;
        if (!reply) return std::nullopt;
        std::optional<Element> element;
        GVariantIter* found = nullptr;
        g_variant_get(reply, "(a(so))", &found);
        const char* owner = nullptr;
        const char* path = nullptr;
        if (g_variant_iter_next(found, "(&s&o)", &owner, &path)) element = Element{owner, path, role_reading(owner, path)};
        g_variant_iter_free(found);
        g_variant_unref(reply);
        return element;
    }

    // Runs `work` on this thread's context at its next turn.
    void post(void (*work)(Impl*)) {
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

    // The program window that holds an X window (itself, or the one it lies in), its process and
    // whether it answers pings; a zero window when there is none. Without a window manager no
    // window has WM_STATE: the top-level window, the root's child, stands for the program's.
    struct Client {
        uint32_t window = 0;
        uint32_t pid = 0;
        bool answers_ping = false;
    };
    Client client_at(uint32_t window) {
        Client top;
        // 0 and 1 are no focus and the focus following the pointer.
        for (int depth = 0; window > 1 && window != root && depth < 8; ++depth) {
            auto state = xcb_get_property(xcb, 0, window, wm_state_atom, XCB_ATOM_ANY, 0, 1);
            auto pid = xcb_get_property(xcb, 0, window, pid_atom, XCB_ATOM_CARDINAL, 0, 1);
            auto protocols = xcb_get_property(xcb, 0, window, protocols_atom, XCB_ATOM_ATOM, 0, 64);
            auto tree = xcb_query_tree(xcb, window);
            auto* state_reply = xcb_get_property_reply(xcb, state, nullptr);
            auto* pid_reply = xcb_get_property_reply(xcb, pid, nullptr);
            auto* protocols_reply = xcb_get_property_reply(xcb, protocols, nullptr);
            auto* tree_reply = xcb_query_tree_reply(xcb, tree, nullptr);
            Client found{window};
            if (pid_reply && pid_reply->format == 32 && xcb_get_property_value_length(pid_reply) >= 4)
                found.pid = *static_cast<uint32_t*>(xcb_get_property_value(pid_reply));
            if (protocols_reply && protocols_reply->format == 32) {
                auto* atoms = static_cast<uint32_t*>(xcb_get_property_value(protocols_reply));
                const int count = xcb_get_property_value_length(protocols_reply) / 4;
                found.answers_ping = std::find(atoms, atoms + count, ping_atom) != atoms + count;
            }
            const bool managed = state_reply && state_reply->type != XCB_NONE;
            const uint32_t parent = tree_reply ? tree_reply->parent : 0;
            free(state_reply);
            free(pid_reply);
            free(protocols_reply);
            free(tree_reply);
            if (managed) return found;
            if (parent == root) top = found;
            window = parent;
        }
        return top;
    }

    // A look for keys: which program has the keyboard focus now, after the keys that asked for
    // it. A program on the accessibility bus is pinged first: it answers once it has taken in
    // every X event sent to it before the ping (the keys, a Tab before them, a button's
    // release), and only then is it asked for its focused element.
    // ms; then the program counts as not answering. Twice this fits in the guard's kKeyLookWait.
    static constexpr guint kPongWait = 1200;

    // After a key that moves the focus, the keys typed after it wait this long at most for the
    // desktop to tell where the focus went: a program may move it only once it has read the key
    // (a browser's page, after the browser has answered a ping).
    static constexpr auto kMoveSettle = std::chrono::milliseconds(250);

    void begin_look() {
        uint64_t covers;
        std::optional<std::chrono::steady_clock::duration> settle;
        {
            std::lock_guard lock(mutex);
            covers = key_tickets;
            look_again = false;
            if (move_pending && covers > move_ticket) {
                const auto left = move_at + kMoveSettle - std::chrono::steady_clock::now();
                if (left > std::chrono::steady_clock::duration::zero()) settle = left;
                else move_pending = false;
            }
        }
        if (!xcb) return end_look(covers, 0, 2);
        auto* focus = xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr);
        const uint32_t window = focus ? focus->focus : 0;
        free(focus);
        const Client client = client_at(window);
        // A change of the active window sent before the replies is in xcb's queue now.
        on_x(0, G_IO_IN, this);
        // So is the start of a grab: the keys went to whoever grabbed the keyboard, not to the
        // focus, and are dropped like a password field's until the grab (or the lock) ends.
        grab_watch.follow(window);
        if (grab_watch.hides()) return end_look(covers, client.window, 1);
        std::string name;
        const Holder holder = holder_of(client, name);
        // Nothing accessible can move the focus of a terminal: its keys need not wait.
        if (settle && (holder != Holder::off_bus || (desk && !desk->lost))) return wait_for_move(*settle);
        if (holder != Holder::on_bus) return finish_look(covers, client.window, holder_reading(holder), {});
        if (!client.answers_ping) return answer_look(covers, client.window, client.pid, name);
        look = Look{covers, client.window, client.pid, std::move(name), ++ping_stamps, 0};
        xcb_client_message_event_t ping{};
        ping.response_type = XCB_CLIENT_MESSAGE;
        ping.format = 32;
        ping.window = client.window;
        ping.type = protocols_atom;
        ping.data.data32[0] = ping_atom;
        ping.data.data32[1] = look->stamp;
        ping.data.data32[2] = client.window;
        xcb_send_event(xcb, 0, client.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
        xcb_flush(xcb);
        GSource* timer = g_timeout_source_new(kPongWait);
        g_source_set_callback(timer, +[](gpointer self) -> gboolean {
            auto* impl = static_cast<Impl*>(self);
            if (impl->look) {
                impl->look->timer = 0;
                const Look late = *impl->look;
                impl->look.reset();
                impl->end_look(late.covers, late.client, 3);
            }
            return G_SOURCE_REMOVE;
        }, this, nullptr);
        look->timer = g_source_attach(timer, context);
        g_source_unref(timer);
    }

    // How the program of a window is found on the accessibility bus, and its name there. A
    // process number that names no process here (none at all, or one from a sandbox's own
    // namespace) cannot be matched: such a window is looked up through the desktop's focus.
    Holder holder_of(const Client& client, std::string& name) {
        if (client.window == 0 || client.pid == 0) return Holder::unmatched;
        if (off_bus.contains(client.pid)) return Holder::off_bus;
        if (::access(("/proc/" + std::to_string(client.pid)).c_str(), F_OK) != 0) return Holder::unmatched;
        name = name_of(client.pid);
        if (!name.empty()) return Holder::on_bus;
        off_bus.insert(client.pid);  // a terminal, say: its keys are shown
        return Holder::off_bus;
    }

    // Holds the look until the desktop tells of a focus gain after the key that moves the focus,
    // or the settle has passed; then it begins anew.
    void wait_for_move(std::chrono::steady_clock::duration left) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        GSource* timer = g_timeout_source_new(guint(std::max<int64_t>(ms, 1)));
        g_source_set_callback(timer, +[](gpointer self) -> gboolean {
            auto* impl = static_cast<Impl*>(self);
            impl->settle_timer = 0;
            {
                std::lock_guard lock(impl->mutex);
                impl->move_pending = false;
            }
            impl->begin_look();
            return G_SOURCE_REMOVE;
        }, this, nullptr);
        settle_timer = g_source_attach(timer, context);
        g_source_unref(timer);
    }

    // A focus gain heard after the key that moved the focus: a look waiting for it goes on.
    void moved() {
        if (!settle_timer) return;
        if (GSource* timer = g_main_context_find_source_by_id(context, settle_timer)) g_source_destroy(timer);
        settle_timer = 0;
        post([](Impl* impl) { impl->begin_look(); });
    }

    // A program's answer to a ping sent to the root window; the look goes on at the next turn,
    // not inside whatever is draining the X queue.
    void take_pong(const xcb_client_message_event_t& event) {
        if (!look || event.type != protocols_atom || event.format != 32 || event.data.data32[0] != ping_atom ||
            event.data.data32[1] != look->stamp || look->timer == 0)
            return;
        if (GSource* timer = g_main_context_find_source_by_id(context, look->timer)) g_source_destroy(timer);
        look->timer = 0;
        post([](Impl* impl) {
            if (!impl->look) return;
            Look answered = std::move(*impl->look);
            impl->look.reset();
            impl->answer_look(answered.covers, answered.client, answered.pid, answered.name);
        });
    }

    // Whether an element is in a state (focused, active); nothing when its program did not answer.
    std::optional<bool> in_state(const Element& element, AtspiStateType state, int timeout_ms = 250) {
        GVariant* reply = call(element.owner.c_str(), element.path.c_str(), "org.a11y.atspi.Accessible", "GetState",
                               nullptr, "(au)", timeout_ms);
        if (!reply) return std::nullopt;
        GVariantIter* words = nullptr;
        g_variant_get(reply, "(au)", &words);
        guint32 word = 0;
        bool set = false;
        for (int i = 0; g_variant_iter_next(words, "u", &word); ++i)
            if (i == state / 32) set = (word >> (state % 32)) & 1u;
        g_variant_iter_free(words);
        g_variant_unref(reply);
        return set;
    }
    std::optional<bool> has_focus(const Element& element) { return in_state(element, ATSPI_STATE_FOCUSED); }

    // An element's parent; nothing when its program did not answer.
    std::optional<Element> parent_of(const Element& element) {
        GVariant* reply = call(element.owner.c_str(), element.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Parent"), "(v)");
        if (!reply) return std::nullopt;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::optional<Element> parent;
        if (g_variant_is_of_type(value, G_VARIANT_TYPE("(so)"))) {
            const char* owner = nullptr;
            const char* path = nullptr;
            g_variant_get(value, "(&s&o)", &owner, &path);
            parent = Element{owner, path};
        }
        g_variant_unref(value);
        g_variant_unref(reply);
        return parent;
    }

    // Whether the program of an element shows it inside another program's window, found by going
    // up its parents until they belong to another program: the registry for a program of its
    // own, an element of the other program (a browser's view) for an embedded one, whose
    // top-level window is then found the same way. Asked once per program.
    std::optional<Embedding> embedding_of(const Element& element) {
        if (auto known = embeddings.find(element.owner); known != embeddings.end()) return known->second;
        static constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";
        static constexpr const char* kNull = "/org/a11y/atspi/null";
        Element at = element;
        for (int depth = 0; depth < 64; ++depth) {
            std::optional<Element> up = parent_of(at);
            if (!up) return std::nullopt;
            // The top of a program of its own: nothing above, or the registry's root.
            if (up->owner.empty() || up->path == kNull || (up->owner != element.owner && up->path == kRoot))
                return embeddings[element.owner] = Embedding{};
            if (up->owner != element.owner) {
                // Embedded: the other program's window is its element just below that program's root.
                Element window = *up;
                for (int level = 0; level < 64; ++level) {
                    std::optional<Element> above = parent_of(window);
                    if (!above) return std::nullopt;
                    if (above->path == kRoot || above->path == kNull || above->owner != window.owner)
                        return embeddings[element.owner] = Embedding{true, window};
                    window = *above;
                }
                return std::nullopt;
            }
            at = *up;
        }
        return std::nullopt;
    }

    // What the desktop's focused element says for a look whose holder named `named` (its key;
    // empty for none): nothing when there is no such element, it has lost the focus, or it is the
    // one named (no question then).
    std::optional<uint8_t> desk_reading(const std::string& named) {
        if (!desk || desk->lost || desk->element.key() == named) return std::nullopt;
        const Element& element = desk->element;
        // A program that does not answer soon says nothing, unless its element is a password field.
        constexpr int kDeskWait = 150;  // ms
        const std::optional<bool> focused = in_state(element, ATSPI_STATE_FOCUSED, kDeskWait);
        bool embedded = false;
        std::optional<bool> window_active;
        if (focused.value_or(false)) {
            const std::optional<Embedding> embedding = embedding_of(element);
            embedded = !embedding || embedding->embedded;
            if (embedding && embedding->embedded) window_active = in_state(embedding->window, ATSPI_STATE_ACTIVE, kDeskWait);
        }
        const bool counts = focused.value_or(false) && (!embedded || window_active.value_or(false));
        const uint8_t role = counts ? role_reading(element.owner.c_str(), element.path.c_str()) : kRoleNotRead;
        const std::optional<uint8_t> says = desk_says(focused, embedded, window_active, role, element.reading);
        // An element that has let the focus go, or whose program is gone, is not asked again
        // until something gains the focus.
        if (!focused.value_or(false) && !says) desk->lost = true;
        if (says == 1) {
            std::lock_guard lock(mutex);
            password_seen = std::chrono::steady_clock::now();
        }
        return says;
    }

    // The holder's reading is in: the desktop's focused element is asked beside it once the focus
    // news already received is taken in (a password field that gained the focus just before the
    // holder's answer counts).
    void finish_look(uint64_t covers, uint32_t client, uint8_t reading, std::string named) {
        if (reading == 1 || reading == kRoleNotRead) return end_look(covers, client, reading);
        struct Finish {
            Impl* impl;
            uint64_t covers;
            uint32_t client;
            uint8_t reading;
            std::string named;
        };
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_LOW);
        g_source_set_callback(source, +[](gpointer data) -> gboolean {
            const auto* f = static_cast<Finish*>(data);
            Impl* impl = f->impl;
            const uint8_t reading = look_reading(f->reading, impl->desk_reading(f->named));
            if (reading <= 2) {
                std::lock_guard lock(impl->mutex);
                impl->desk_password = reading == 1;
                impl->desk_password_window = impl->active;
            }
            impl->end_look(f->covers, f->client, reading);
            return G_SOURCE_REMOVE;
        }, new Finish{this, covers, client, reading, std::move(named)}, +[](gpointer data) { delete static_cast<Finish*>(data); });
        g_source_attach(source, context);
        g_source_unref(source);
    }

    // The program has taken in its input: its focused element now, the last one known when that
    // still has the focus (one question less for a large program), its role read anew.
    void answer_look(uint64_t covers, uint32_t client, uint32_t pid, const std::string& name) {
        std::optional<Element> element;
        bool replied = true;
        if (auto known = last_focused.find(pid); known != last_focused.end()) {
            std::optional<bool> focused = has_focus(known->second);
            replied = focused.has_value();
            if (focused.value_or(false)) {
                element = known->second;
                element->reading = role_reading(element->owner.c_str(), element->path.c_str());
            }
        }
        if (replied && !element) element = focused_element(name, &replied);
        const uint8_t reading = !replied ? 3 : !element ? 2 : element->reading == kRoleNotRead ? 3 : element->reading;
        if (element && reading <= 1) {
            last_focused[pid] = *element;
            std::lock_guard lock(mutex);
            if (take_gain(by_pid[pid], element->key(), reading, ++tick)) ++serial;
            if (reading == 1) password_seen = std::chrono::steady_clock::now();
            if (pid == active_pid) answered = true;
        }
        finish_look(covers, client, reading, element ? element->key() : std::string());
    }

    // The result goes out once the events already received are taken in: a focus gain that the
    // program sent before its last answer (into a password field it has since left, say) comes
    // before the result, and its password field is seen.
    void end_look(uint64_t covers, uint32_t client, uint8_t reading) {
        looks_undecided = reading != 2 ? 0 : looks_undecided < 255 ? looks_undecided + 1 : 255;
        struct Result {
            Impl* impl;
            uint64_t covers;
            uint32_t client;
            uint8_t reading;
            uint8_t undecided;
        };
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_LOW);
        g_source_set_callback(source, +[](gpointer data) -> gboolean {
            const auto* result = static_cast<Result*>(data);
            Impl* impl = result->impl;
            bool again;
            std::function<void()> ended;
            {
                std::lock_guard lock(impl->mutex);
                impl->key_check = KeyCheck{result->covers, {result->client, impl->serial}, result->reading,
                                           result->undecided, impl->password_seen};
                again = impl->look_again;
                impl->looking = again;
                ended = impl->look_ended;
            }
            if (ended) ended();  // the keys it covers need not wait for the loop's next turn
            if (again) impl->begin_look();
            return G_SOURCE_REMOVE;
        }, new Result{this, covers, client, reading, looks_undecided}, +[](gpointer data) { delete static_cast<Result*>(data); });
        g_source_attach(source, context);
        g_source_unref(source);
    }

    static gboolean on_x(gint, GIOCondition condition, gpointer self) {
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

    // A call on the accessibility bus; nothing when it failed. A program that does not
    // answer holds up this thread only, and not for long.
    GVariant* call(const char* destination, const char* path, const char* interface, const char* method,
                   GVariant* args, const char* reply_type, int timeout_ms = 250) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus, destination, path, interface, method, args,
                                                      G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                      timeout_ms, nullptr, &error);
        g_clear_error(&error);
        return reply;
    }

    // The process behind a name on the accessibility bus; 0 when unknown. Names are never
    // reused, so each is asked once.
    uint32_t process_of(const std::string& name) {
        if (auto it = pid_by_name.find(name); it != pid_by_name.end()) return it->second;
        uint32_t pid = 0;
        if (GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), "(u)", 2000)) {
            g_variant_get(reply, "(u)", &pid);
            g_variant_unref(reply);
            pid_by_name[name] = pid;
        }
        return pid;
    }

    bool on_accessibility_bus(uint32_t pid) {
        GVariant* reply = call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible",
                               "GetChildren", nullptr, "(a(so))", 2000);
        if (!reply) return false;
        GVariantIter* programs = nullptr;
        g_variant_get(reply, "(a(so))", &programs);
        const char* name = nullptr;
        const char* path = nullptr;
        bool found = false;
        while (!found && g_variant_iter_next(programs, "(&s&o)", &name, &path)) found = process_of(name) == pid;
        g_variant_iter_free(programs);
        g_variant_unref(reply);
        return found;
    }

    static void on_state_changed(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        if (!sender || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(siiva{sv})"))) return;
        const char* kind = nullptr;
        gint32 gained = 0;
        g_variant_get_child(parameters, 0, "&s", &kind);
        g_variant_get_child(parameters, 1, "i", &gained);
        if (std::strcmp(kind, "focused") != 0) return;
        guint32 role = 0;
        const uint8_t reading = gained == 1 ? impl->role_reading(sender, path, &role) : 2;
        // A browser gives the focus to the page itself on its way to the page's field: that gain
        // does not yet tell where a Tab took the focus.
        const bool on_the_way = role == ATSPI_ROLE_DOCUMENT_WEB || role == ATSPI_ROLE_DOCUMENT_FRAME;
        uint32_t pid = impl->process_of(sender);
        if (pid == 0) return;
        const Element element{sender, path, reading};
        // The desktop's focus follows every gain, whatever program tells it.
        if (gained == 1) {
            impl->desk = Desk{element, false};
        } else if (impl->desk && impl->desk->element.key() == element.key()) {
            impl->desk->lost = true;
            std::lock_guard lock(impl->mutex);
            impl->desk_password = false;
        }
        std::optional<Press> pending;
        uint64_t heard;
        Focus found;
        bool moved = false;
        bool for_active = false;
        {
            std::lock_guard lock(impl->mutex);
            FocusNews& news = impl->by_pid[pid];
            // A loss only tells that what comes next from the program is about another focus; the
            // loss of an element other than the one last known focused (told after its
            // successor was already read) leaves that one focused.
            if (gained != 1) {
                if (news.element.empty() || news.element == element.key()) news.focused = false;
                news.lost = ++impl->tick;
                return;
            }
            // A program may tell of the same gain twice: that moves no focus, and keys typed in
            // between still belong to it.
            if (take_gain(news, element.key(), reading, ++impl->tick)) ++impl->serial;
            if (reading == 1) impl->password_seen = std::chrono::steady_clock::now();
            if (reading != kRoleNotRead) {
                impl->desk_password = reading == 1;
                impl->desk_password_window = impl->active;
            }
            if (impl->move_pending && impl->tick > impl->move_tick && !on_the_way) {
                impl->move_pending = false;
                moved = true;
            }
            heard = news.gained;
            if (reading != kRoleNotRead) impl->last_focused[pid] = element;
            for_active = pid == impl->active_pid;
            if (for_active) {
                // Without its role the gain tells nothing yet: keys wait while the program is asked.
                impl->answered = reading != kRoleNotRead;
                pending = impl->press;
                found = {impl->active, impl->serial};
            }
        }
        if (moved) impl->moved();
        if (!for_active) return;
        if (reading == kRoleNotRead) {
            impl->asks_left = int(std::size(kAskAfter));
            impl->ask_later();
            return;
        }
        // The new focus counts at once; whether a press waiting for news landed on it takes a
        // few more questions.
        if (!pending) return;
        const bool on = impl->lands_on(element, pending->point);
        std::lock_guard lock(impl->mutex);
        impl->settle(pending, {FocusRead::gain, heard, true, on}, found);
    }

    static void on_name_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                      GVariant* parameters, gpointer self) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
        const char* name = nullptr;
        const char* new_owner = nullptr;
        g_variant_get_child(parameters, 0, "&s", &name);
        g_variant_get_child(parameters, 2, "&s", &new_owner);
        auto* impl = static_cast<Impl*>(self);
        if (*new_owner) impl->off_bus.clear();
        // A program that left the bus holds no focus.
        else if (impl->desk && impl->desk->element.owner == name) impl->desk->lost = true;
        if (!*new_owner) impl->embeddings.erase(name);
    }

    // The accessibility bus: named by the environment, by the launcher's property on the root
    // window, or by the launcher on the session bus.
    std::string accessibility_bus_address() {
        if (const char* address = g_getenv("AT_SPI_BUS_ADDRESS"); address && *address) return address;
        if (xcb) {
            uint32_t atom = intern("AT_SPI_BUS");
            auto reply = xcb_get_property_reply(xcb, xcb_get_property(xcb, 0, root, atom, XCB_ATOM_STRING, 0, 1024), nullptr);
            std::string address;
            if (reply && reply->format == 8)
                address.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
            free(reply);
            if (!address.empty()) return address;
        }
        GError* error = nullptr;
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        g_clear_error(&error);
        if (!session) return {};
        std::string address;
        if (GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                          nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000,
                                                          nullptr, &error)) {
            const char* text = nullptr;
            g_variant_get(reply, "(&s)", &text);
            address = text;
            g_variant_unref(reply);
        }
        g_clear_error(&error);
        g_object_unref(session);
        return address;
    }

    void start_x() {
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
        pid_atom = intern("_NET_WM_PID");
        wm_state_atom = intern("WM_STATE");
        protocols_atom = intern("WM_PROTOCOLS");
        ping_atom = intern("_NET_WM_PING");
        // Substructure notification brings the programs' answers to pings, which they send to
        // the root window.
        // Focus changes tell of keyboard grabs (see grab_watch).
        uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE;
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

    // What a start finds of the accessibility bus is the same start after start: it is logged
    // only when it changed since the last.
    void start_accessibility() {
        std::string missing = join_accessibility_bus();
        start_notes().note("input: accessibility", missing.empty() ? std::vector<std::string>{} : std::vector{missing});
    }

    // The accessibility bus's focus events; what is missing when they cannot be had.
    std::string join_accessibility_bus() {
        std::string address = accessibility_bus_address();
        if (address.empty()) return "input: no accessibility bus; password fields cannot be recognised";
        GError* error = nullptr;
        bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!bus) {
            std::string missing = std::string("input: the accessibility bus refused us; password fields cannot be recognised: ") +
                                  (error ? error->message : "?");
            g_clear_error(&error);
            return missing;
        }
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        // Delivered on this thread's context, the default one of this thread.
        subscription = g_dbus_connection_signal_subscribe(bus, nullptr, "org.a11y.atspi.Event.Object", "StateChanged", nullptr,
                                                          "focused", G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_state_changed, this,
                                                          nullptr);
        joins = g_dbus_connection_signal_subscribe(bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                                   "/org/freedesktop/DBus", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                   &Impl::on_name_owner_changed, this, nullptr);
        // Programs send only the events some listener asked the registry for.
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                                      "org.a11y.atspi.Registry", "RegisterEvent",
                                                      g_variant_new("(s)", "object:state-changed:focused"), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
        if (!reply) {
            std::string missing = std::string("input: no accessibility focus events: ") + (error ? error->message : "?");
            g_clear_error(&error);
            return missing;
        }
        g_variant_unref(reply);
        accessible.store(true);
        return {};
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
    if (impl_->bus) {
        if (impl_->subscription) g_dbus_connection_signal_unsubscribe(impl_->bus, impl_->subscription);
        if (impl_->joins) g_dbus_connection_signal_unsubscribe(impl_->bus, impl_->joins);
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
// read it yet. Its connection is waited on until it holds nothing unread.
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
    snapshot.key_check = impl_->key_check;
    auto it = impl_->by_pid.find(impl_->active_pid);
    snapshot.reading = !impl_->answered ? 3 : impl_->active_pid != 0 && it != impl_->by_pid.end() ? it->second.reading : 2;
    if (impl_->desk_password && impl_->desk_password_window == impl_->active) snapshot.reading = 1;
    return snapshot;
}

}  // namespace zephlin::platform::linux_x11
