#pragma once
// The rules by which a look for keys reads the focus: what the program that holds the keyboard
// focus says, beside the element that last gained the focus anywhere on the desktop.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/linux/focus_news.h"

namespace zephlin::platform::linux_x11 {

// How a look found the program that holds the X keyboard focus.
enum class Holder : uint8_t {
    on_bus,     // its process is on the accessibility bus: it was asked for its focused element
    off_bus,    // a process of this system that is not on the bus (a terminal): it says nothing
    unmatched,  // no process number, or one that names no process here (another namespace's)
};

// What the element that last gained the focus anywhere on the desktop says for a look, beside the
// holder's own answer. `focused`: its state now (nothing when its program did not answer);
// `embedded`: it lies in a process shown inside another program's window (a web page's process
// inside the browser's), whose top-level window is `window_active` (nothing: not asked or no
// answer) — a web page keeps its focused element while the user works elsewhere, so only the
// active window's counts; `role`: its reading now (kRoleNotRead when not read); `heard`: its
// reading when its gain was heard. Nothing when it says nothing; 0 a plain element; 1 a password
// field, also when a password field's program no longer answers; kRoleNotRead when its program
// does not answer and its role was never read (a busy web process): nobody can tell yet.
inline std::optional<uint8_t> desk_says(std::optional<bool> focused, bool embedded, std::optional<bool> window_active,
                                        uint8_t role, uint8_t heard) {
    const std::optional<uint8_t> unanswered = heard == 1 || heard == kRoleNotRead ? std::optional<uint8_t>(heard)
                                                                                   : std::nullopt;
    if (!focused) return unanswered;
    if (!*focused) return std::nullopt;
    if (embedded && !window_active) return unanswered;
    if (embedded && !*window_active) return std::nullopt;
    if (role > 1) return unanswered;
    return role;
}

// Whether the element that last gained the focus anywhere on the desktop is out of reach of the
// keys: the keyboard focus is in a program off the accessibility bus (a terminal), in another
// top-level window than the one the element gained the focus in. Whatever the element's program
// says, or leaves unsaid while it is busy, the keys go to that program. `desk_window`,
// `holder_window`: 0 when not known.
inline bool desk_out_of_reach(bool holder_off_bus, uint32_t desk_window, uint32_t holder_window) {
    return holder_off_bus && desk_window != 0 && holder_window != 0 && desk_window != holder_window;
}

// A look's reading (0 plain, 1 password field, 2 undecided, 3 no answer in time) from the
// holder's answer and what the desktop-wide element says: a password field in either blocks; the
// desktop-wide element decides where the holder named no element (a browser whose page lives in
// another process, a program that cannot be matched to its window).
inline uint8_t look_reading(uint8_t holder, std::optional<uint8_t> desk) {
    if (holder == 1 || desk == 1) return 1;
    if (holder == kRoleNotRead || desk == kRoleNotRead) return kRoleNotRead;
    if (holder == 2 && desk) return *desk;
    return holder;
}

// The reading a holder gives before any question: a terminal's keys are shown, a window that
// cannot be matched to a program is undecided.
inline uint8_t holder_reading(Holder holder) { return holder == Holder::unmatched ? 2 : 0; }

// The reading of a program on the accessibility bus that has no root element there, so shows
// nothing of itself (Qt 5, when it learnt the bus's address from the session bus and not from the
// root window): its focus cannot be found, and it is undecided. A program that has only just
// started may not have put its elements up yet: it has not answered yet. `age`: how long its
// process has run; nothing when that cannot be told.
inline constexpr std::chrono::milliseconds kElementsUpWithin{2000};
inline uint8_t no_root_reading(std::optional<std::chrono::milliseconds> age) {
    return age && *age < kElementsUpWithin ? kRoleNotRead : 2;
}

// A field hides what is typed when its toolkit says so by its role, or (a GTK 4 entry with its
// text hidden calls itself plain text) when it shows a bullet or a star in place of each letter.
inline bool shows_bullet(std::string_view first_shown) { return first_shown == "\u25CF" || first_shown == "\u2022"; }
inline bool hides_letters(std::string_view first_shown) { return shows_bullet(first_shown) || first_shown == "*"; }
// `known_hidden`: the text was seen showing bullets before. Empty, it shows nothing that tells
// it from a plain one, and the next letter typed goes into a password field.
inline uint8_t element_reading(bool password_role, bool text_role, std::string_view first_shown,
                               bool known_hidden = false) {
    return password_role || (text_role && (hides_letters(first_shown) || (known_hidden && first_shown.empty()))) ? 1
                                                                                                               : 0;
}
// Whether a text showing `first_shown` is remembered as one that hides its letters: bullets
// only, as a star may begin an ordinary text.
inline bool shows_bullets(bool text_role, std::string_view first_shown) {
    return text_role && shows_bullet(first_shown);
}

// Whether a program's toolkit, as its accessible application names it, is GTK 4 or later. GTK 4
// knows no screen on X: it takes the screen points it is asked about (whether a press landed on an
// element) for points of its window, so it is asked in those. And its entry with the text hidden
// calls itself plain text, told apart only by the bullets it shows once it holds a letter.
inline bool gtk4_or_later(std::string_view toolkit, std::string_view version) {
    return toolkit == "GTK" && !version.empty() && version.front() >= '4' && version.front() <= '9' &&
           (version.size() == 1 || version[1] == '.');
}

// Whether a look for keys that found a plain text element showing nothing (`empty`) waits for it
// to show a letter: in GTK 4 it may be an entry with its text hidden, and the key the look is for
// may be on its way in (GTK takes keys in after answering the ping).
inline bool awaits_first_letter(uint8_t reading, bool empty, bool gtk4) { return reading == 0 && empty && gtk4; }

// Whether the desktop's focus counts as being in a password field after an element gained it:
// `was` before, `reading` the gain's, `moved` when another element than the last one heard gained
// it, `active_program` when the active window's program tells. A gain whose role was read says so.
// One whose role did not come in time keeps what was, except when the active program's focus has
// moved on: a browser tells of the field its page's focus goes to, not of the one it leaves, so a
// password field left for a field whose role came late would hold the guard on with nothing to end
// it. That program is asked where its focus is instead, and keys wait for its answer meanwhile.
inline bool desk_password_after_gain(bool was, uint8_t reading, bool moved, bool active_program) {
    if (reading != kRoleNotRead) return reading == 1;
    return was && !(moved && active_program);
}

// Whether an element is in a state, from its two state words.
inline bool has_state(const std::array<uint32_t, 2>& words, uint32_t state) {
    return state < 64 && ((words[state / 32] >> (state % 32)) & 1u);
}

// Whether a walk looking for the focused element goes below an element. GTK 4 marks none of its
// elements showing, only visible; an element neither (a hidden page of a notebook) holds no focus.
inline bool walk_below(bool visible, bool showing) { return visible || showing; }

}  // namespace zephlin::platform::linux_x11
