// The look for keys: after keys came, which program holds the keyboard focus, whether it has
// taken in its input (a ping), and what its focused element and the desktop's say.
#include <unistd.h>

#include <algorithm>

#include "platform/linux/focus_watcher_impl.h"

namespace zephlin::platform::linux_x11 {

void FocusWatcher::Impl::begin_look() {
    uint64_t covers;
    std::optional<std::chrono::steady_clock::duration> settle;
    {
        std::lock_guard lock(mutex);
        covers = key_tickets;
        look_again = false;
        pinged_at.reset();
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
    {
        std::lock_guard lock(mutex);
        look_found_unheard = client.window != 0 && active != 0 && client.window != active;
    }
    // So is the start of a grab: the keys went to whoever grabbed the keyboard, not to the
    // focus, and are dropped like a password field's until the grab (or the lock) ends.
    grab_watch.follow(window);
    if (grab_watch.hides()) {
        // A look after the grab has ended must not let these keys through: they count as typed
        // into a password field, held like one's for 0.3 s after.
        {
            std::lock_guard lock(mutex);
            password_seen = std::chrono::steady_clock::now();
        }
        return end_look(covers, client.window, 1);
    }
    std::string name;
    const Holder holder = holder_of(client, name);
    // Nothing accessible can move the focus of a terminal: its keys need not wait.
    if (settle && (holder != Holder::off_bus || (desk && !desk->lost))) return wait_for_move(*settle);
    if (holder != Holder::on_bus)
        return finish_look(covers, client.window, holder_reading(holder), {}, false, holder == Holder::off_bus);
    if (!client.answers_ping) return answer_look(covers, client.window, client.pid, name);
    look = Look{covers, client.window, client.pid, std::move(name), ++ping_stamps, 0};
    pinged_at = std::chrono::steady_clock::now();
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
        // On busy cores this thread may wake late, with the answer already waiting on the X
        // connection behind the timer: it is taken first.
        on_x(0, G_IO_IN, impl);
        if (impl->look && impl->look->timer != 0) {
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

Holder FocusWatcher::Impl::holder_of(const Client& client, std::string& name) {
    if (client.window == 0 || client.pid == 0) return Holder::unmatched;
    if (off_bus.contains(client.pid)) return Holder::off_bus;
    if (::access(("/proc/" + std::to_string(client.pid)).c_str(), F_OK) != 0) return Holder::unmatched;
    name = name_of(client.pid);
    if (!name.empty()) return Holder::on_bus;
    off_bus.insert(client.pid);  // a terminal, say: its keys are shown
    return Holder::off_bus;
}

void FocusWatcher::Impl::wait_for_move(std::chrono::steady_clock::duration left) {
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

void FocusWatcher::Impl::moved() {
    if (!settle_timer) return;
    if (GSource* timer = g_main_context_find_source_by_id(context, settle_timer)) g_source_destroy(timer);
    settle_timer = 0;
    post([](Impl* impl) { impl->begin_look(); });
}

void FocusWatcher::Impl::take_pong(const xcb_client_message_event_t& event) {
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

std::optional<uint8_t> FocusWatcher::Impl::desk_reading(const std::string& named, uint32_t client, bool holder_off_bus) {
    if (!desk || desk->lost || desk->element.key() == named) return std::nullopt;
    if (desk_out_of_reach(holder_off_bus, desk->window, client)) return std::nullopt;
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

void FocusWatcher::Impl::finish_look(uint64_t covers, uint32_t client, uint8_t reading, std::string named,
                                     bool again, bool holder_off_bus) {
    if (reading == 1 || reading == kRoleNotRead) return end_look(covers, client, reading);
    struct Finish {
        Impl* impl;
        uint64_t covers;
        uint32_t client;
        uint8_t reading;
        std::string named;
        bool again;
        bool holder_off_bus;
    };
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_LOW);
    g_source_set_callback(source, +[](gpointer data) -> gboolean {
        const auto* f = static_cast<Finish*>(data);
        Impl* impl = f->impl;
        const bool held = impl->desk && !impl->desk->lost;
        const std::optional<uint8_t> desk = impl->desk_reading(f->named, f->client, f->holder_off_bus);
        // The element has just let the focus go: its program told where it went before it
        // answered (a web page's process that took the Tab in late), and that news is taken in
        // before the desktop is asked once more.
        if (held && impl->desk->lost && !f->again) {
            impl->finish_look(f->covers, f->client, f->reading, f->named, true, f->holder_off_bus);
            return G_SOURCE_REMOVE;
        }
        const uint8_t reading = look_reading(f->reading, desk);
        if (reading <= 2) {
            std::lock_guard lock(impl->mutex);
            impl->desk_password = reading == 1;
            impl->desk_password_window = impl->active;
            // Nothing names a focused element even after the program took in a press sent before
            // the ping (Chromium's empty windows): where the press put the focus cannot be read,
            // as in a terminal, and the keys after it go by the undecided readings.
            if (reading == 2 && impl->pinged_at && impl->press && impl->press->at < *impl->pinged_at)
                impl->settle_unreadable();
        }
        impl->end_look(f->covers, f->client, reading);
        return G_SOURCE_REMOVE;
    }, new Finish{this, covers, client, reading, std::move(named), again, holder_off_bus}, +[](gpointer data) { delete static_cast<Finish*>(data); });
    g_source_attach(source, context);
    g_source_unref(source);
}

void FocusWatcher::Impl::answer_look(uint64_t covers, uint32_t client, uint32_t pid, const std::string& name) {
    std::optional<Element> element;
    bool replied = true;
    bool empty = false;
    if (auto known = last_focused.find(pid); known != last_focused.end()) {
        Element asked = known->second;
        std::optional<bool> focused = still_focused(asked, &empty);
        replied = focused.has_value();
        if (focused.value_or(false)) element = std::move(asked);
        // A GTK 4 entry with its text hidden calls itself plain text: whether it took the keys
        // is told only by what it shows.
        else if (focused && may_be_gtk4(name) && (asked.role == ATSPI_ROLE_TEXT || asked.role == ATSPI_ROLE_ENTRY))
            note_left_element(asked);
    }
    bool rootless = false;
    if (replied && !element) {
        bool overtaken = false;
        element = focused_element(name, &replied, &rootless, may_yield(overtaken));
        if (overtaken) {
            walk_yielded = true;
            // The news that came meanwhile first: the element it names is asked about then.
            struct Again {
                Impl* impl;
                uint64_t covers;
                uint32_t client;
                uint32_t pid;
                std::string name;
            };
            GSource* source = g_idle_source_new();
            g_source_set_callback(source, +[](gpointer data) -> gboolean {
                const auto* again = static_cast<Again*>(data);
                again->impl->answer_look(again->covers, again->client, again->pid, again->name);
                return G_SOURCE_REMOVE;
            }, new Again{this, covers, client, pid, name}, +[](gpointer data) { delete static_cast<Again*>(data); });
            g_source_attach(source, context);
            g_source_unref(source);
            return;
        }
        // Whether it shows nothing matters to GTK 4 only; rarely asked, as an element found by a
        // question is one that gained the focus unheard.
        if (element && element->reading == 0 && may_be_gtk4(name)) role_reading(element->owner.c_str(), element->path.c_str(), nullptr, &empty);
    }
    const uint8_t reading = !replied ? 3 : !element ? 2 : element->reading == kRoleNotRead ? 3 : element->reading;
    // A program just started that shows nothing on the bus yet is asked again a little later,
    // not at once.
    if (rootless && !replied) {
        struct Late {
            Impl* impl;
            uint64_t covers;
            uint32_t client;
        };
        GSource* timer = g_timeout_source_new(kNoRootAgain);
        g_source_set_callback(timer, +[](gpointer data) -> gboolean {
            const auto* late = static_cast<Late*>(data);
            late->impl->end_look(late->covers, late->client, kRoleNotRead);
            return G_SOURCE_REMOVE;
        }, new Late{this, covers, client}, +[](gpointer data) { delete static_cast<Late*>(data); });
        g_source_attach(timer, context);
        g_source_unref(timer);
        return;
    }
    if (element && awaits_first_letter(reading, empty, may_be_gtk4(name))) return await_first_letter(covers, client, pid, *element);
    conclude_look(covers, client, pid, element, reading);
}

void FocusWatcher::Impl::note_left_element(const Element& element) {
    // What it shows now, not what it is known to be: emptied, it took none of these keys.
    bool empty = false;
    if (role_reading(element.owner.c_str(), element.path.c_str(), nullptr, &empty) != 1 || empty) return;
    std::lock_guard lock(mutex);
    password_seen = std::chrono::steady_clock::now();
}

void FocusWatcher::Impl::conclude_look(uint64_t covers, uint32_t client, uint32_t pid,
                                       const std::optional<Element>& element, uint8_t reading) {
    if (element && reading <= 1) {
        last_focused[pid] = *element;
        std::lock_guard lock(mutex);
        if (take_gain(by_pid[pid], element->key(), reading, ++tick)) ++serial;
        if (reading == 1) password_seen = std::chrono::steady_clock::now();
        if (pid == active_pid) answered = true;
    } else if (!element && reading == 2) {
        // The program has taken its input in and names no focused element (Chromium's empty
        // windows): that is its answer for this activation too, as the last of the questions
        // after the activation would find. Until then the guard held the keys this look
        // releases, and dropped them.
        std::lock_guard lock(mutex);
        if (pid == active_pid && !answered) {
            FocusNews& news = by_pid[pid];
            news = {2, false, news.gained, news.lost, {}};
            answered = true;
            ++serial;
        }
    }
    finish_look(covers, client, reading, element ? element->key() : std::string());
}

void FocusWatcher::Impl::await_first_letter(uint64_t covers, uint32_t client, uint32_t pid, const Element& element) {
    first_letter = FirstLetter{covers, client, pid, element};
    // Its letters are heard with every other text's: the wait ends at the first, or at its end.
    GSource* timer = g_timeout_source_new(kFirstLetterWait);
    g_source_set_callback(timer, +[](gpointer self) -> gboolean {
        auto* impl = static_cast<Impl*>(self);
        if (impl->first_letter) impl->first_letter->timer = 0;
        impl->read_first_letter(true);
        return G_SOURCE_REMOVE;
    }, this, nullptr);
    first_letter->timer = g_source_attach(timer, context);
    g_source_unref(timer);
}

void FocusWatcher::Impl::read_first_letter(bool last) {
    if (!first_letter) return;
    Element element = first_letter->element;
    const std::optional<bool> focused = has_focus(element);
    bool empty = false;
    uint8_t reading = kRoleNotRead;
    if (focused.value_or(false)) reading = role_reading(element.owner.c_str(), element.path.c_str(), nullptr, &empty);
    else if (focused) note_left_element(element);
    // Still empty and focused: the wait goes on until its end, which finds it undecided. An
    // element that has let the focus go is undecided too: another look finds where it went.
    if (focused.value_or(false) && reading == 0 && empty && !last) return;
    const FirstLetter ended = *first_letter;
    first_letter.reset();
    if (ended.timer)
        if (GSource* timer = g_main_context_find_source_by_id(context, ended.timer)) g_source_destroy(timer);
    element.reading = !focused ? 3 : !*focused ? 2 : reading == kRoleNotRead ? 3 : empty ? 2 : reading;
    conclude_look(ended.covers, ended.client, ended.pid, element, element.reading);
}

void FocusWatcher::Impl::end_look(uint64_t covers, uint32_t client, uint8_t reading) {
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
                                       result->undecided, impl->password_seen, std::chrono::steady_clock::now(),
                                       impl->look_found_unheard};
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

}  // namespace zephlin::platform::linux_x11
