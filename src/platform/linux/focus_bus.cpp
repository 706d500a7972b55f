// The focus watcher's side of the accessibility bus: focus news from every program, the
// questions asked of a program about its focused element, and where a press put the focus.
//
// The accessibility bus is spoken to through GDBus on the watcher's context rather than
// through libatspi: libatspi binds its connections (the bus, and each program's private one)
// to the default main context, which is GTK's on the main thread, so its sources were
// dispatched there while this thread used the same connections, and their bookkeeping broke
// (GLib criticals about sources unreferenced twice).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/start_notes.h"

#include "platform/linux/focus_watcher_impl.h"

namespace zephlin::platform::linux_x11 {

namespace {

// How long a process has run, from its start in /proc/<pid>/stat (in clock ticks since boot, the
// 22nd field, counted after the command name's closing parenthesis); nothing when unknown.
std::optional<std::chrono::milliseconds> process_age(uint32_t pid) {
    if (pid == 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string skipped;
    for (int field = 3; field < 22; ++field)
        if (!(fields >> skipped)) return std::nullopt;
    unsigned long long started = 0;
    timespec now{};
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (!(fields >> started) || hz <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
    using std::chrono::milliseconds;
    const auto up = std::chrono::duration_cast<milliseconds>(std::chrono::seconds(now.tv_sec) +
                                                             std::chrono::nanoseconds(now.tv_nsec));
    const auto age = up - milliseconds(started * 1000 / static_cast<unsigned long long>(hz));
    return std::max(age, milliseconds(0));
}

}  // namespace

void FocusWatcher::Impl::ask_active_program() {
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
    bool told = false;
    bool rootless = false;
    bool overtaken = false;
    if (std::string name = name_of(pid); !name.empty()) element = focused_element(name, &told, &rootless, may_yield(overtaken));
    if (overtaken) {
        walk_yielded = true;
        return post([](Impl* impl) { impl->ask_active_program(); });
    }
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
        // A program that shows nothing on the bus will not tell later either.
        if (asks_left > 0 && !(rootless && told)) {
            ask_later();
            return;
        }
        FocusNews& news = by_pid[pid];
        news = {2, false, news.gained, news.lost, {}};
        if (rootless && told) no_root.insert(pid);
        answered = true;
        ++serial;
        return;
    }
    take_answer(pid, *element, asked, on, pending);
    answered = true;
}

void FocusWatcher::Impl::take_answer(uint32_t pid, const Element& element, uint64_t asked, bool on, const std::optional<Press>& pending) {
    if (take_gain(by_pid[pid], element.key(), element.reading, ++tick)) ++serial;
    if (element.reading == 1) password_seen = std::chrono::steady_clock::now();
    settle(pending, {FocusRead::answer, asked, true, on, element.reading <= 1}, {active, serial});
}

void FocusWatcher::Impl::settle(const std::optional<Press>& pending, const ReadAfterPress& read, Focus found) {
    if (pending && press && press->at == pending->at && settles_press(read, press->tick)) {
        read_after_press = press->at;
        focus_after_press = found;
        press.reset();
    }
}

void FocusWatcher::Impl::settle_unreadable() {
    if (!press) return;
    read_after_press = press->at;
    focus_after_press = {active, serial};
    press.reset();
}

void FocusWatcher::Impl::ask_about_press() {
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
    bool told = false;
    bool rootless = false;
    bool overtaken = false;
    std::optional<Element> element = focused_element(name, &told, &rootless, may_yield(overtaken));
    // The news that came meanwhile is taken in first: it may settle the press.
    if (overtaken) {
        walk_yielded = true;
        return post([](Impl* impl) { impl->ask_about_press(); });
    }
    const bool on = element && element->reading != kRoleNotRead && lands_on(*element, pending->point);
    {
        std::lock_guard lock(mutex);
        // Nothing on the bus tells where the press put the focus of a program that shows nothing.
        if (rootless && told) {
            if (active_pid == pid) settle_unreadable();
            return;
        }
        // An element whose role did not come is asked about again, with the press.
        if (element && element->reading != kRoleNotRead && active_pid == pid) {
            take_answer(pid, *element, asked, on, pending);
            answered = true;  // asked after the activation too
        }
        if (!press || press->at != pending->at) return;
        // The last question is asked: the keys after the press need not wait any longer. On a
        // busy machine the questions come later and answer later, and the wait grows with them.
        if (press_asks_left == 0) {
            press_unread = press->at;
            return;
        }
    }
    ask_about_press_later();
}

bool FocusWatcher::Impl::lands_on(const Element& element, const std::optional<Point>& pressed) {
    if (!pressed) return false;
    const char* owner = element.owner.c_str();
    const char* path = element.path.c_str();
    // A program that takes no screen points is asked in its window's: the active window's.
    Point point = *pressed;
    guint32 frame = ATSPI_COORD_TYPE_SCREEN;
    if (gtk4(element.owner)) {
        uint32_t window;
        {
            std::lock_guard lock(mutex);
            window = active;
        }
        auto* at = window && xcb ? xcb_translate_coordinates_reply(
                                       xcb, xcb_translate_coordinates(xcb, root, window, int16_t(point.x), int16_t(point.y)),
                                       nullptr)
                                 : nullptr;
        if (!at) return false;
        point = {at->dst_x, at->dst_y};
        frame = ATSPI_COORD_TYPE_WINDOW;
        free(at);
    }
    GVariant* reply = call(owner, path, "org.a11y.atspi.Component", "Contains",
                           g_variant_new("(iiu)", point.x, point.y, frame), "(b)");
    if (!reply) return false;
    gboolean inside = FALSE;
    g_variant_get(reply, "(b)", &inside);
    g_variant_unref(reply);
    if (!inside) return false;
    reply = call(owner, path, "org.a11y.atspi.Component", "GetAccessibleAtPoint",
                 g_variant_new("(iiu)", point.x, point.y, frame), "((so))");
    if (!reply) return false;
    const char* child_owner = nullptr;
    const char* child_path = nullptr;
    g_variant_get(reply, "((&s&o))", &child_owner, &child_path);
    const bool itself = std::strcmp(child_path, "/org/a11y/atspi/null") == 0 ||
                        (std::strcmp(child_path, path) == 0 && std::strcmp(child_owner, owner) == 0);
    g_variant_unref(reply);
    return itself;
}

bool FocusWatcher::Impl::gtk4(const std::string& name) {
    if (auto known = gtk4_by_name.find(name); known != gtk4_by_name.end()) return known->second;
    bool unsupported = false;
    auto property = [&](const char* which) -> std::optional<std::string> {
        GVariant* reply = call(name.c_str(), "/org/a11y/atspi/accessible/root", "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.a11y.atspi.Application", which), "(v)", 250, &unsupported);
        if (!reply) return std::nullopt;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
        g_variant_unref(value);
        g_variant_unref(reply);
        return text;
    };
    const std::optional<std::string> toolkit = property("ToolkitName");
    const std::optional<std::string> version = toolkit ? property("Version") : std::nullopt;
    // A program that did not answer is asked again next time; one that cannot tell is no GTK 4.
    if (!version) {
        if (unsupported) gtk4_by_name[name] = false;
        return false;
    }
    return gtk4_by_name[name] = gtk4_or_later(*toolkit, *version);
}

std::string FocusWatcher::Impl::name_of(uint32_t pid) {
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [name, owner] : pid_by_name)
            if (owner == pid) return name;
        if (pass == 0 && !on_accessibility_bus(pid)) return {};  // learns the names of the registry's programs
    }
    return {};
}

uint8_t FocusWatcher::Impl::role_reading(const char* owner, const char* path, guint32* raw, bool* empty) {
    GVariant* reply = call(owner, path, "org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)");
    if (!reply) return kRoleNotRead;
    guint32 role = 0;
    g_variant_get(reply, "(u)", &role);
    g_variant_unref(reply);
    if (raw) *raw = role;
    return reading_of(owner, path, role, std::nullopt, empty);
}

uint8_t FocusWatcher::Impl::reading_of(const char* owner, const char* path, guint32 role, std::optional<GVariant*> shown,
                                       bool* empty) {
    const bool text_role = role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY;
    std::string first;
    if (text_role) {
        // Its first character as shown: what a hidden text shows in place of its letters. (Its
        // text itself may come out in the clear.) A field that does not answer stays plain.
        GVariant* reply = shown ? *shown : call(owner, path, "org.a11y.atspi.Text", "GetStringAtOffset",
                                                g_variant_new("(iu)", 0, 0u), "(sii)");
        shown.reset();
        if (reply) {
            const char* text = nullptr;
            g_variant_get(reply, "(&sii)", &text, nullptr, nullptr);
            first = text;
            g_variant_unref(reply);
        }
    }
    if (shown && *shown) g_variant_unref(*shown);
    if (empty) *empty = text_role && first.empty();
    bool known_hidden = false;
    if (text_role) {  // only texts are remembered: no key to build for any other element
        std::string key = std::string(owner) + path;
        if (shows_bullets(text_role, first)) hidden_texts.insert(key);
        known_hidden = hidden_texts.contains(key);
    }
    return element_reading(role == ATSPI_ROLE_PASSWORD_TEXT, text_role, first, known_hidden);
}

void FocusWatcher::Impl::ask_together(const Element& element, Question* questions, std::size_t count, int timeout_ms) {
    // GDBus hands a reply to the context that was the thread's default when its call went out: a
    // context of its own, run here until every reply is in, keeps the watcher's sources from
    // running meanwhile, as during a single call that waits.
    GMainContext* waiting = g_main_context_new();
    g_main_context_push_thread_default(waiting);
    struct Pending {
        Question* question;
        std::size_t* left;
    };
    std::size_t left = count;
    for (std::size_t i = 0; i < count; ++i) {
        Question& q = questions[i];
        g_dbus_connection_call(
            bus, element.owner.c_str(), element.path.c_str(), q.interface, q.method, q.args, G_VARIANT_TYPE(q.reply_type),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr,
            +[](GObject* connection, GAsyncResult* result, gpointer data) {
                auto* pending = static_cast<Pending*>(data);
                GError* error = nullptr;
                pending->question->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
                pending->question->gone = error && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                                                    g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
                                                    g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE));
                g_clear_error(&error);
                --*pending->left;
                delete pending;
            },
            new Pending{&q, &left});
    }
    while (left > 0) g_main_context_iteration(waiting, TRUE);
    g_main_context_pop_thread_default(waiting);
    g_main_context_unref(waiting);
}

std::optional<bool> FocusWatcher::Impl::still_focused(Element& element, bool* empty) {
    const bool text_before = element.role == ATSPI_ROLE_TEXT || element.role == ATSPI_ROLE_ENTRY;
    Question questions[] = {
        {"org.a11y.atspi.Accessible", "GetState", nullptr, "(au)"},
        {"org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)"},
        {"org.a11y.atspi.Text", "GetStringAtOffset", text_before ? g_variant_new("(iu)", 0, 0u) : nullptr, "(sii)"},
    };
    ask_together(element, questions, text_before ? 3 : 2);
    GVariant* state = questions[0].reply;
    GVariant* role = questions[1].reply;
    GVariant* shown = questions[2].reply;
    std::optional<bool> focused;
    if (state) focused = has_state(states_in(state), ATSPI_STATE_FOCUSED);
    // An element its program no longer has (a closed window's) is not focused: that is an answer.
    else if (questions[0].gone) focused = false;
    if (focused.value_or(false) && role) {
        g_variant_get(role, "(u)", &element.role);
        element.reading = reading_of(element.owner.c_str(), element.path.c_str(), element.role,
                                     text_before ? std::optional<GVariant*>(shown) : std::nullopt, empty);
        shown = nullptr;
    } else if (focused.value_or(false)) {
        element.reading = kRoleNotRead;
    }
    if (role) g_variant_unref(role);
    if (shown) g_variant_unref(shown);
    return focused;
}

auto FocusWatcher::Impl::focused_element(const std::string& name, bool* answered, bool* rootless, bool* overtaken)
    -> std::optional<Element> {
    if (rootless) *rootless = false;
    if (overtaken) *overtaken = false;
    // A match rule: every one of the states (focused), and no condition on attributes,
    // roles or interfaces.
    GVariant* args = g_variant_new_parsed("(([%i, 0], 1, @a{ss} {}, 1, @ai [], 1, @as [], 1, false), @u 1, 1, true)",
                                          gint32(1) << ATSPI_STATE_FOCUSED);
    bool unsupported = false;
    GVariant* reply = call(name.c_str(), "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Collection", "GetMatches",
                           args, "(a(so))", 250, &unsupported);
    // Programs without Collection (Qt's, GTK 4's) are walked instead.
    if (!reply && unsupported) return walk_to_focus(name, answered, rootless, overtaken);
    if (answered) *answered = reply != nullptr;
    if (!reply) return std::nullopt;
    std::vector<Element> found = elements_of(reply);
    if (found.empty()) return std::nullopt;
    Element element = std::move(found.front());
    element.reading = role_reading(element.owner.c_str(), element.path.c_str(), &element.role);
    return element;
}

std::optional<bool> FocusWatcher::Impl::in_state(const Element& element, AtspiStateType state, int timeout_ms) {
    bool gone = false;
    GVariant* reply = call(element.owner.c_str(), element.path.c_str(), "org.a11y.atspi.Accessible", "GetState",
                           nullptr, "(au)", timeout_ms, &gone);
    // An element its program no longer has (a closed window's) is in no state: that is an answer.
    if (!reply) return gone ? std::optional<bool>(false) : std::nullopt;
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

auto FocusWatcher::Impl::parent_of(const Element& element) -> std::optional<Element> {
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

auto FocusWatcher::Impl::embedding_of(const Element& element) -> std::optional<Embedding> {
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

GVariant* FocusWatcher::Impl::call(const char* destination, const char* path, const char* interface, const char* method,
                                   GVariant* args, const char* reply_type, int timeout_ms, bool* unsupported) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, destination, path, interface, method, args,
                                                  G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  timeout_ms, nullptr, &error);
    if (unsupported)
        *unsupported = error && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                                 g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
                                 g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
                                 g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY) ||
                                 g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS) ||
                                 g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED));
    g_clear_error(&error);
    return reply;
}

uint32_t FocusWatcher::Impl::process_of(const std::string& name) {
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

bool FocusWatcher::Impl::on_accessibility_bus(uint32_t pid) {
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
    return found || on_bus_unlisted(pid);
}

// A program that never announced itself to the registry (Qt 5's) is on the bus all the same: a
// connection of its process.
bool FocusWatcher::Impl::on_bus_unlisted(uint32_t pid) {
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr,
                           "(as)", 2000);
    if (!reply) return false;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const char* name = nullptr;
    bool found = false;
    while (!found && g_variant_iter_next(names, "&s", &name)) {
        if (name[0] != ':' || pid_by_name.contains(name)) continue;
        GVariant* owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)", 2000);
        if (!owner) continue;
        uint32_t owner_pid = 0;
        g_variant_get(owner, "(u)", &owner_pid);
        g_variant_unref(owner);
        if (owner_pid != pid) continue;
        // Whether or not its root answers: Qt 5 joins the bus but shows nothing there when the
        // bus ran before it started. Such a program's focus cannot be read, and its keys are
        // held as a silent program's, not shown as a terminal's.
        pid_by_name[name] = pid;
        found = true;
    }
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
}

void FocusWatcher::Impl::on_state_changed(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*, const gchar*,
                             GVariant* parameters, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    // Qt 5 ends its events with the application's reference where the others give properties.
    if (!sender || !(g_variant_is_of_type(parameters, G_VARIANT_TYPE("(siiva{sv})")) ||
                     g_variant_is_of_type(parameters, G_VARIANT_TYPE("(siiv(so))"))))
        return;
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
    const bool moved_on = !impl->desk || impl->desk->element.key() != element.key();
    if (gained == 1) {
        // A toolkit tells of a gain once its window has the keyboard focus: the active window is
        // the element's, unless the window manager names another one soon after (see read_active).
        uint32_t window;
        {
            std::lock_guard lock(impl->mutex);
            window = impl->active;
        }
        impl->desk = Desk{element, false, window, std::chrono::steady_clock::now()};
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
        impl->desk_password = desk_password_after_gain(impl->desk_password, reading, moved_on, pid == impl->active_pid);
        if (reading != kRoleNotRead) impl->desk_password_window = impl->active;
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

void FocusWatcher::Impl::on_name_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                  GVariant* parameters, gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const char* name = nullptr;
    const char* new_owner = nullptr;
    g_variant_get_child(parameters, 0, "&s", &name);
    g_variant_get_child(parameters, 2, "&s", &new_owner);
    auto* impl = static_cast<Impl*>(self);
    if (*new_owner) impl->off_bus.clear();
    // A program that left the bus holds no focus, nor a password field: the window it was
    // found in may be gone too, and the X server gives its number to the next program's window.
    else if (impl->desk && impl->desk->element.owner == name) {
        impl->desk->lost = true;
        std::lock_guard lock(impl->mutex);
        impl->desk_password = false;
    }
    if (!*new_owner) {
        impl->embeddings.erase(name);
        if (auto left = impl->pid_by_name.find(name); left != impl->pid_by_name.end()) impl->no_root.erase(left->second);
        impl->gtk4_by_name.erase(name);
    }
}

std::string FocusWatcher::Impl::accessibility_bus_address(bool& late) {
    late = false;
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
    late = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    g_clear_error(&error);
    g_object_unref(session);
    return address;
}

void FocusWatcher::Impl::note_accessibility(const Joined& joined) {
    start_notes().note("input: accessibility", joined.missing.empty() ? std::vector<std::string>{}
                                                                       : std::vector{joined.missing});
}

void FocusWatcher::Impl::start_accessibility() {
    Joined joined = join_accessibility_bus();
    note_accessibility(joined);
    if (joined.again) {
        rejoin_after = std::chrono::seconds(1);
        rejoin_later();
    }
}

// A start on a busy machine can find the registry too slow to answer: without the events the
// guard would be blind to password fields all day, so the watcher keeps trying.
void FocusWatcher::Impl::rejoin_later() {
    GSource* source = g_timeout_source_new(guint(rejoin_after.count()));
    g_source_set_callback(source, +[](gpointer self) -> gboolean {
        auto* impl = static_cast<Impl*>(self);
        Joined joined = impl->join_accessibility_bus();
        if (!joined.again) {
            impl->note_accessibility(joined);
        } else {
            impl->rejoin_after = std::min(impl->rejoin_after * 2, std::chrono::milliseconds(30000));
            impl->rejoin_later();
        }
        return G_SOURCE_REMOVE;
    }, this, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
}

auto FocusWatcher::Impl::join_accessibility_bus() -> Joined {
    if (!bus) {
        bool late = false;
        std::string address = accessibility_bus_address(late);
        if (address.empty()) return {"input: no accessibility bus; password fields cannot be recognised", late};
        GError* error = nullptr;
        bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!bus) {
            std::string missing =
                std::string("input: the accessibility bus refused us; password fields cannot be recognised: ") +
                (error ? error->message : "?");
            g_clear_error(&error);
            return {missing, true};
        }
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        gains_filter = g_dbus_connection_add_filter(bus, &Impl::count_gains, new std::shared_ptr(gains_in),
                                                    +[](gpointer count) {
                                                        delete static_cast<std::shared_ptr<std::atomic<uint64_t>>*>(count);
                                                    });
        // Delivered on this thread's context, the default one of this thread.
        subscription = g_dbus_connection_signal_subscribe(bus, nullptr, "org.a11y.atspi.Event.Object", "StateChanged",
                                                          nullptr, "focused", G_DBUS_SIGNAL_FLAGS_NONE,
                                                          &Impl::on_state_changed, this, nullptr);
        inserts = g_dbus_connection_signal_subscribe(bus, nullptr, "org.a11y.atspi.Event.Object", "TextChanged",
                                                     nullptr, "insert", G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_text_inserted,
                                                     this, nullptr);
        joins = g_dbus_connection_signal_subscribe(bus, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                   "NameOwnerChanged", "/org/freedesktop/DBus", nullptr,
                                                   G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_name_owner_changed, this, nullptr);
    }
    // Programs send only the events some listener asked the registry for. Qt 5 tells of its
    // focus only to a listener of the older "focus:" events (it does not read the first name),
    // and then as the same state changes.
    auto ask = [this](const char* event, bool& asked) -> std::string {
        if (asked) return {};
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                                      "org.a11y.atspi.Registry", "RegisterEvent",
                                                      g_variant_new("(s)", event), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                      2000, nullptr, &error);
        if (!reply) {
            std::string missing = std::string("input: no accessibility focus events: ") + (error ? error->message : "?");
            // A registry that does not know the older name says so at once; only its silence is
            // worth another try.
            if (std::strcmp(event, "focus:") == 0 && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
                asked = true;
                missing.clear();
            }
            g_clear_error(&error);
            return missing;
        }
        g_variant_unref(reply);
        asked = true;
        return {};
    };
    for (auto [event, asked] : {std::pair{"object:state-changed:focused", &asked_focused}, {"focus:", &asked_focus}})
        if (std::string missing = ask(event, *asked); !missing.empty()) return {missing, true};
    accessible.store(true);
    return {};
}

// On GDBus's own thread, for every message that comes in: it must stay cheap.
GDBusMessage* FocusWatcher::Impl::count_gains(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer count) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL ||
        g_strcmp0(g_dbus_message_get_member(message), "StateChanged") != 0 ||
        g_strcmp0(g_dbus_message_get_interface(message), "org.a11y.atspi.Event.Object") != 0)
        return message;
    GVariant* body = g_dbus_message_get_body(message);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE) || g_variant_n_children(body) < 2) return message;
    GVariant* kind = g_variant_get_child_value(body, 0);
    GVariant* gained = g_variant_get_child_value(body, 1);
    if (g_variant_is_of_type(kind, G_VARIANT_TYPE_STRING) && g_variant_is_of_type(gained, G_VARIANT_TYPE_INT32) &&
        std::strcmp(g_variant_get_string(kind, nullptr), "focused") == 0 && g_variant_get_int32(gained) == 1)
        (*static_cast<std::shared_ptr<std::atomic<uint64_t>>*>(count))->fetch_add(1);
    g_variant_unref(kind);
    g_variant_unref(gained);
    return message;
}

// The state words of a GetState reply (taken).
FocusWatcher::Impl::States FocusWatcher::Impl::states_in(GVariant* reply) {
    GVariantIter* words = nullptr;
    g_variant_get(reply, "(au)", &words);
    States states{};
    guint32 word = 0;
    for (std::size_t i = 0; g_variant_iter_next(words, "u", &word); ++i)
        if (i < states.size()) states[i] = word;
    g_variant_iter_free(words);
    g_variant_unref(reply);
    return states;
}

// An element its program no longer has (a window closing while it is walked) is in no state
// and has no children: that is an answer, and the walk goes on past it.
auto FocusWatcher::Impl::states_of(const Element& element) -> std::optional<States> {
    bool gone = false;
    GVariant* reply = call(element.owner.c_str(), element.path.c_str(), "org.a11y.atspi.Accessible", "GetState", nullptr,
                           "(au)", 250, &gone);
    if (!reply) return gone ? std::optional<States>(States{}) : std::nullopt;
    return states_in(reply);
}

auto FocusWatcher::Impl::children_of(const Element& element) -> std::optional<std::vector<Element>> {
    bool gone = false;
    GVariant* reply = call(element.owner.c_str(), element.path.c_str(), "org.a11y.atspi.Accessible", "GetChildren",
                           nullptr, "(a(so))", 250, &gone);
    // A program without its root (Qt 5's, started after the bus) tells nothing, though.
    if (!reply)
        return gone && element.path != "/org/a11y/atspi/accessible/root" ? std::optional(std::vector<Element>{})
                                                                         : std::nullopt;
    return elements_of(reply);
}

auto FocusWatcher::Impl::elements_of(GVariant* reply) -> std::vector<Element> {
    std::vector<Element> elements;
    GVariantIter* found = nullptr;
    g_variant_get(reply, "(a(so))", &found);
    const char* owner = nullptr;
    const char* path = nullptr;
    while (g_variant_iter_next(found, "(&s&o)", &owner, &path)) elements.push_back(Element{owner, path});
    g_variant_iter_free(found);
    g_variant_unref(reply);
    return elements;
}

auto FocusWatcher::Impl::walk_to_focus(const std::string& name, bool* answered, bool* rootless, bool* overtaken)
    -> std::optional<Element> {
    if (answered) *answered = false;
    const uint64_t gains_before = gains_in->load();
    auto news_came = [&] {
        const bool came = overtaken && gains_in->load() != gains_before;
        if (came) *overtaken = true;
        return came;
    };
    bool missing = false;
    GVariant* reply = call(name.c_str(), "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible", "GetChildren",
                           nullptr, "(a(so))", 250, &missing);
    if (!reply) {
        // Its answer that there is no such element is an answer all the same.
        if (missing && answered) *answered = no_root_reading(process_age(process_of(name))) == 2;
        if (rootless) *rootless = missing;
        return std::nullopt;
    }
    std::vector<Element> windows = elements_of(reply);
    // The active window's tree first, the others after it: a program's focus is in its active
    // window, but not every toolkit marks one active.
    std::vector<Element> queue;
    std::vector<Element> rest;
    std::size_t seen = 0;
    auto focused = [&](Element& element, const States& states) {
        if (!has_state(states, ATSPI_STATE_FOCUSED)) return false;
        element.reading = role_reading(element.owner.c_str(), element.path.c_str());
        if (answered) *answered = true;
        return true;
    };
    for (Element& window : windows) {
        if (news_came()) return std::nullopt;
        const std::optional<States> states = states_of(window);
        if (!states) return std::nullopt;
        if (focused(window, *states)) return window;
        (has_state(*states, ATSPI_STATE_ACTIVE) ? queue : rest).push_back(std::move(window));
    }
    queue.insert(queue.end(), rest.begin(), rest.end());
    // Breadth first below the windows, past what is not shown. In a tree larger than this the
    // focus counts as not found: the look is undecided, not held.
    constexpr std::size_t kMostElements = 400;
    for (std::size_t next = 0; next < queue.size() && seen < kMostElements; ++next) {
        if (news_came()) return std::nullopt;
        std::optional<std::vector<Element>> children = children_of(queue[next]);
        if (!children) return std::nullopt;
        for (Element& child : *children) {
            if (++seen > kMostElements) break;
            if (news_came()) return std::nullopt;
            const std::optional<States> states = states_of(child);
            if (!states) return std::nullopt;
            if (focused(child, *states)) return child;
            if (walk_below(has_state(*states, ATSPI_STATE_VISIBLE), has_state(*states, ATSPI_STATE_SHOWING)))
                queue.push_back(std::move(child));
        }
    }
    if (answered) *answered = true;
    return std::nullopt;
}

void FocusWatcher::Impl::on_text_inserted(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*,
                                         const gchar*, GVariant*, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    if (!sender || !path) return;
    const bool unseen = impl->letters_unseen(sender, path);
    // A look waiting for this text's first letter has it now; one that cannot be seen ends it.
    if (impl->first_letter && impl->first_letter->element.owner == sender && impl->first_letter->element.path == path)
        impl->read_first_letter(unseen);
}

bool FocusWatcher::Impl::letters_unseen(const char* owner, const char* path) {
    std::string key = std::string(owner) + path;
    if (plain_texts.contains(key)) return false;
    bool empty = false;
    const uint8_t reading = role_reading(owner, path, nullptr, &empty);
    // A program too busy to answer in time is asked again at its next letter; the look for the
    // keys asks it too. Taking its silence for a hidden text drops the keys of a plain one.
    if (reading == kRoleNotRead) return false;
    if (reading == 0 && !empty) {
        if (plain_texts.size() >= kPlainTextsKept) plain_texts.clear();
        plain_texts.insert(std::move(key));
        return false;
    }
    std::lock_guard lock(mutex);
    password_seen = std::chrono::steady_clock::now();
    return true;
}

}  // namespace zephlin::platform::linux_x11
