#pragma once
// The focus watcher's insides, shared by its parts: the X side (the active window, the window
// that holds the keyboard focus and its client), the accessibility bus's focus tracking (focus
// news, questions to programs) and the look for keys. All of it runs on the watcher's thread
// and its GLib main context; the fields under `mutex` are read by other threads too.

#include <atspi/atspi-constants.h>
#include <gio/gio.h>
#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/focus_news.h"
#include "platform/linux/key_look_rules.h"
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
    std::chrono::steady_clock::time_point press_unread{};  // see PasswordSnapshot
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
    // The running look found the keyboard focus in another window than the active one: the
    // window manager had not told of the switch yet.
    bool look_found_unheard = false;
    std::optional<KeyCheck> key_check;
    std::chrono::steady_clock::time_point password_seen{};  // the last password field seen
    // The guard's reading for the active window as the watcher knows it now (see PasswordSnapshot);
    // with `mutex` held.
    uint8_t reading_now() const {
        if (desk_password && desk_password_window == active) return 1;
        auto it = by_pid.find(active_pid);
        return !answered ? 3 : active_pid != 0 && it != by_pid.end() ? it->second.reading : 2;
    }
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
    bool x_resource = false;  // the server tells the process of a window's client
    uint32_t wm_state_atom = 0;
    uint32_t protocols_atom = 0;
    uint32_t ping_atom = 0;
    GDBusConnection* bus = nullptr;  // the accessibility bus
    guint subscription = 0;
    guint joins = 0;  // names that come to the accessibility bus
    // The events asked of the registry so far, and the wait before the next try when the bus
    // was there but did not answer in time (a busy machine, a registry still starting).
    bool asked_focused = false;
    bool asked_focus = false;
    std::chrono::milliseconds rejoin_after{0};
    std::map<std::string, uint32_t> pid_by_name;  // this thread only
    // Programs found not on the accessibility bus (a terminal, say), so that switching back to
    // one needs no round trip to the registry; forgotten whenever a program joins the bus.
    std::set<uint32_t> off_bus;  // this thread only
    // Programs on the bus found showing nothing there, whose focus is undecided from the moment
    // they become active; forgotten when they leave the bus. This thread only.
    std::set<uint32_t> no_root;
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
    // When the look in progress pinged its program; nothing when it did not; this thread only.
    std::optional<std::chrono::steady_clock::time_point> pinged_at;
    uint8_t looks_undecided = 0;   // this thread only
    // Another client's keyboard grab or a locked screen; this thread only.
    KeyboardGrabWatch grab_watch;

    // An accessible element: its program's name on the bus, its object path and its answer.
    struct Element {
        std::string owner;
        std::string path;
        uint8_t reading = 2;
        uint32_t role = 0;  // as last read (0: not read); says which questions to ask beside its state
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
        uint32_t window = 0;  // the active window when it gained the focus; 0 when not known
        std::chrono::steady_clock::time_point gained{};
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

    uint32_t intern(const char* name);

    uint32_t read32(uint32_t window, uint32_t property, uint32_t type);

    void read_active();
    uint32_t pid_of_client(uint32_t window);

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
    void ask_active_program();

    // The active program's answer, asked at tick `asked`: its focused element. A press still
    // waiting is settled when it landed on that element (`on`). Under the lock.
    void take_answer(uint32_t pid, const Element& element, uint64_t asked, bool on, const std::optional<Press>& pending);

    // Ends the wait of `pending` when it is still the press waiting and `read` tells where it
    // put the focus: `found`. Under the lock.
    void settle(const std::optional<Press>& pending, const ReadAfterPress& read, Focus found);

    // Settles a press with nothing to read: no program is active, or the active one is not on
    // the accessibility bus (a terminal, say), whose focus stays undecided. Under the lock.
    void settle_unreadable();

    // Asks the active program where its focus is after a press; asks again a little later
    // while the answer is not the element the press landed on.
    void ask_about_press();

    // Whether a press at `point` landed on the element itself: the point lies in the active
    // window, where no other window covers it, and on the element but on none of its children
    // (a click into a document may focus a field inside it).
    bool lands_on(const Element& element, const std::optional<Point>& pressed);

    // Whether a program is a GTK 4 one (see gtk4_or_later); asked once per program, by its bus
    // name; this thread only.
    bool gtk4(const std::string& name);
    std::map<std::string, bool> gtk4_by_name;
    // Whether a program may hide a text's letters as GTK 4 does: one known as GTK 4, or one that
    // has not answered the question yet (a program busy starting up).
    bool may_be_gtk4(const std::string& name) { return gtk4(name) || !gtk4_by_name.contains(name); }

    // The name a process has on the accessibility bus; empty when it has none.
    std::string name_of(uint32_t pid);

    // An element's answer: 1 a password field, 0 anything else, kRoleNotRead when the question
    // failed (the program may answer the next one).
    // `empty` (when given) tells a text element that shows nothing.
    uint8_t role_reading(const char* owner, const char* path, guint32* raw = nullptr, bool* empty = nullptr);
    // The same from a role already read; `shown` is the reply to the question for a text's first
    // character when it was asked already (taken; nothing when that failed), else it is asked here.
    uint8_t reading_of(const char* owner, const char* path, guint32 role, std::optional<GVariant*> shown,
                       bool* empty = nullptr);
    // The texts (owner and path) seen showing bullets: a GTK 4 entry with its text hidden, which
    // calls itself plain text, stays a password field once emptied. An owner's name is never
    // used again on the bus. This thread only.
    std::set<std::string> hidden_texts;

    // Questions to one element sent at once: its program answers them in one turn of its main
    // loop, rather than one turn (and two of the bus's) each. Every reply is waited for, within
    // `timeout_ms` of the sending; a failed one stays null.
    struct Question {
        const char* interface;
        const char* method;
        GVariant* args;  // floating, taken
        const char* reply_type;
        GVariant* reply = nullptr;
        bool gone = false;  // it failed as the element is not there (any more)
    };
    void ask_together(const Element& element, Question* questions, std::size_t count, int timeout_ms = 250);

    // Whether an element still has the focus, with its reading read anew (set when it has):
    // its state and role asked together, and a text's first character beside them when its role
    // was a text's last time. Nothing when its program did not answer.
    // `empty` as role_reading's.
    std::optional<bool> still_focused(Element& element, bool* empty = nullptr);

    // Whether the top-level window at a screen point is the active window (or the frame the
    // window manager put around it).
    bool on_active_window(Point point);

    // A program's focused element, and its answer; nothing when no element of it has the focus.
    // `answered` (when given) tells a program that answered "none" from one that did not answer;
    // `rootless` (when given) that the program has no root element on the bus.
    // `overtaken` (when given) that a walk stopped as news of a focus gain came in meanwhile:
    // the news tells sooner, and the question is best asked again once it is taken in.
    std::optional<Element> focused_element(const std::string& name, bool* answered = nullptr, bool* rootless = nullptr,
                                           bool* overtaken = nullptr);
    // The same for a program that offers no Collection: a walk down its tree from its windows,
    // question after question. It stops when a focus gain comes in meanwhile: while it runs this
    // thread takes in no news, and on a busy machine a walk takes longer than the program needs
    // to tell where its focus went (and the user to type into that field and leave it).
    std::optional<Element> walk_to_focus(const std::string& name, bool* answered, bool* rootless, bool* overtaken);
    // Focus gains come in, counted as they arrive on the connection (by GDBus's thread, which may
    // still run the count for a moment after the watcher has gone: the count is shared).
    std::shared_ptr<std::atomic<uint64_t>> gains_in = std::make_shared<std::atomic<uint64_t>>(0);
    guint gains_filter = 0;
    static GDBusMessage* count_gains(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer count);
    // Whether the last walk stopped for news: the question asked again then walks to the end, so
    // a desktop busy with focus gains cannot keep a walk from ending. This thread only.
    bool walk_yielded = false;
    // The `overtaken` to give focused_element: none right after a walk stopped.
    bool* may_yield(bool& overtaken) {
        bool* out = walk_yielded ? nullptr : &overtaken;
        walk_yielded = false;
        return out;
    }
    // An element's state words and children; nothing when its program did not answer.
    using States = std::array<uint32_t, 2>;
    std::optional<States> states_of(const Element& element);
    static States states_in(GVariant* reply);
    std::optional<std::vector<Element>> children_of(const Element& element);
    // The elements an "(a(so))" reply names, in its order, their roles not read; takes the reply.
    static std::vector<Element> elements_of(GVariant* reply);

    // Runs `work` on this thread's context at its next turn.
    void post(void (*work)(Impl*));

    // The program window that holds an X window (itself, or the one it lies in), its process and
    // whether it answers pings; a zero window when there is none. Without a window manager no
    // window has WM_STATE: the top-level window, the root's child, stands for the program's.
    struct Client {
        uint32_t window = 0;
        uint32_t pid = 0;
        bool answers_ping = false;
    };
    Client client_at(uint32_t window);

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

    void begin_look();

    // ms; how soon a look asks again a program that has just started and shows nothing on the bus
    // yet.
    static constexpr guint kNoRootAgain = 100;

    // How the program of a window is found on the accessibility bus, and its name there. A
    // process number that names no process here (none at all, or one from a sandbox's own
    // namespace) cannot be matched: such a window is looked up through the desktop's focus.
    Holder holder_of(const Client& client, std::string& name);

    // Holds the look until the desktop tells of a focus gain after the key that moves the focus,
    // or the settle has passed; then it begins anew.
    void wait_for_move(std::chrono::steady_clock::duration left);

    // A focus gain heard after the key that moved the focus: a look waiting for it goes on.
    void moved();

    // A program's answer to a ping sent to the root window; the look goes on at the next turn,
    // not inside whatever is draining the X queue.
    void take_pong(const xcb_client_message_event_t& event);

    // Whether an element is in a state (focused, active); nothing when its program did not answer.
    std::optional<bool> in_state(const Element& element, AtspiStateType state, int timeout_ms = 250);
    std::optional<bool> has_focus(const Element& element) { return in_state(element, ATSPI_STATE_FOCUSED); }

    // An element's parent; nothing when its program did not answer.
    std::optional<Element> parent_of(const Element& element);

    // Whether the program of an element shows it inside another program's window, found by going
    // up its parents until they belong to another program: the registry for a program of its
    // own, an element of the other program (a browser's view) for an embedded one, whose
    // top-level window is then found the same way. Asked once per program.
    std::optional<Embedding> embedding_of(const Element& element);

    // What the desktop's focused element says for a look whose holder named `named` (its key;
    // empty for none): nothing when there is no such element, it has lost the focus, or it is the
    // one named (no question then).
    std::optional<uint8_t> desk_reading(const std::string& named, uint32_t client, bool holder_off_bus);

    // The holder's reading is in: the desktop's focused element is asked beside it once the focus
    // news already received is taken in (a password field that gained the focus just before the
    // holder's answer counts).
    void finish_look(uint64_t covers, uint32_t client, uint8_t reading, std::string named, bool again = false,
                     bool holder_off_bus = false);

    // The program has taken in its input: its focused element now, the last one known when that
    // still has the focus (one question less for a large program), its role read anew.
    void answer_look(uint64_t covers, uint32_t client, uint32_t pid, const std::string& name);

    // A GTK 4 text that let the focus go before a look could read it: when it shows bullets, the
    // keys the look is for may have gone into it, and the hold after a password field counts
    // from now.
    void note_left_element(const Element& element);

    // The end of a look once the holder's focused element (nothing for none) and its reading are
    // known.
    void conclude_look(uint64_t covers, uint32_t client, uint32_t pid, const std::optional<Element>& element,
                       uint8_t reading);

    // A look whose holder's focused element is a GTK 4 text showing nothing waits for it to change
    // (the key may be on its way in, and bullets then tell a hidden entry), this long at most; an
    // element still empty then (the key was no letter, or the program is slow) is undecided.
    static constexpr guint kFirstLetterWait = 250;  // ms
    struct FirstLetter {
        uint64_t covers = 0;
        uint32_t client = 0;
        uint32_t pid = 0;
        Element element;
        guint timer = 0;
    };
    std::optional<FirstLetter> first_letter;  // this thread only
    void await_first_letter(uint64_t covers, uint32_t client, uint32_t pid, const Element& element);
    // Reads the awaited element again; `last` at the end of the wait.
    void read_first_letter(bool last);

    // Every letter a program tells it took into a text is heard (GTK 4 tells of each, whoever
    // listens), in order with its focus news: a text that hides its letters, or that shows none by
    // the time it is read (the program emptied it again before this thread got to it), may be a
    // hidden entry, and the hold after a password field counts from then, also when the program
    // has moved its focus on before a look at the keys has ended. A text once read showing plain
    // letters is not read again.
    guint inserts = 0;
    std::set<std::string> plain_texts;  // this thread only; forgotten whole past kPlainTextsKept
    static constexpr std::size_t kPlainTextsKept = 256;
    static void on_text_inserted(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*, const gchar*,
                                 GVariant*, gpointer self);
    // Whether letters that came into an element leave it unknown where they went (it hides them,
    // or shows none any more); the hold after a password field starts then.
    bool letters_unseen(const char* owner, const char* path);

    // The result goes out once the events already received are taken in: a focus gain that the
    // program sent before its last answer (into a password field it has since left, say) comes
    // before the result, and its password field is seen.
    void end_look(uint64_t covers, uint32_t client, uint8_t reading);

    static gboolean on_x(gint, GIOCondition condition, gpointer self);

    // A call on the accessibility bus; nothing when it failed. A program that does not
    // answer holds up this thread only, and not for long. `unsupported` tells a program that
    // answered it cannot (no such method, interface, object or property).
    GVariant* call(const char* destination, const char* path, const char* interface, const char* method,
                   GVariant* args, const char* reply_type, int timeout_ms = 250, bool* unsupported = nullptr);

    // The process behind a name on the accessibility bus; 0 when unknown. Names are never
    // reused, so each is asked once.
    uint32_t process_of(const std::string& name);

    bool on_accessibility_bus(uint32_t pid);
    bool on_bus_unlisted(uint32_t pid);

    static void on_state_changed(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer self);

    static void on_name_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                      GVariant* parameters, gpointer self);

    // The accessibility bus: named by the environment, by the launcher's property on the root
    // window, or by the launcher on the session bus. `late` is set when the launcher was asked
    // and did not answer in time.
    std::string accessibility_bus_address(bool& late);

    void start_x();

    // What a start finds of the accessibility bus is the same start after start: it is logged
    // only when it changed since the last.
    void start_accessibility();

    // The accessibility bus's focus events; what is missing when they cannot be had, and
    // whether to try again: the bus is there but did not answer in time, or refused us.
    struct Joined {
        std::string missing;
        bool again = false;
    };
    Joined join_accessibility_bus();
    // The update log's line on the accessibility bus: what is missing, or nothing once joined.
    static void note_accessibility(const Joined& joined);

    // Tries to join again after `rejoin_after`, twice as long after each miss, until it joins.
    void rejoin_later();

    void run();
};

}  // namespace zephlin::platform::linux_x11
