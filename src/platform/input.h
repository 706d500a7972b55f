#pragma once
// The desktop's keyboard and mouse as the cat sees them: raw key and button
// events of every device, the keyboard layout and the characters of its keys,
// the focused window and whether its focused element is a password field,
// the foreground window's geometry and state, the user's idle time and the
// running processes. Implementations: linux/ (XInput2, xkbcommon, AT-SPI2,
// XScreenSaver, EWMH, /proc) and fake/.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace zephlin::platform {

// A top-level window of the desktop (the X11 window id on Linux); 0 is none.
using WindowId = uint64_t;

// The foreground window and its focused element. `control` names the element
// that has the keyboard focus inside it (it changes whenever the focus moves,
// also within one window); 0 when it is unknown.
struct Focus {
    WindowId foreground = 0;
    uint64_t control = 0;
    bool operator==(const Focus&) const = default;
};

// One raw report of an input device. Keys arrive with the PC keyboard's
// identity: a virtual-key code (generic 0x10/0x11/0x12 for Shift, Ctrl and
// Alt, which the raw input thread splits by side), the 7-bit make code and
// its E0/E1 prefixes, plus the system's own key code for the layout lookup.
struct RawEvent {
    enum class Kind : uint8_t { key, button, device_removed, motion };
    Kind kind = Kind::key;
    uint64_t device = 0;  // the source device
    bool down = false;
    uint16_t vk = 0;
    uint8_t make = 0;
    bool e0 = false;
    bool e1 = false;
    uint32_t keycode = 0;
    // Mouse: 1 left, 2 right, 4 middle, 5 fourth, 6 fifth (the virtual keys of
    // the buttons). Wheel steps are not buttons and never arrive here.
    uint16_t button = 0;
    // When the device reported it, when known: the raw input thread may read it much later.
    std::optional<std::chrono::steady_clock::time_point> at;
};

// The raw input connection; used by the raw input thread alone.
class RawInputSource {
public:
    virtual ~RawInputSource() = default;
    // Starts or stops receiving events for the whole desktop.
    virtual std::expected<void, std::string> select(bool on) = 0;
    // Drops every event received but not yet taken.
    virtual void discard_pending() = 0;
    // The next event, waiting at most `timeout` (a negative one: until an event
    // or wake()); nothing when none came. An error means the connection is lost.
    virtual std::expected<std::optional<RawEvent>, std::string> next(std::chrono::milliseconds timeout) = 0;
    // Any thread: a waiting next() returns at once (the next one when none waits).
    virtual void wake() {}
    // Reports cursor motion as `motion` events while on (only while selected).
    // An error when this connection cannot.
    virtual std::expected<void, std::string> watch_motion(bool /*on*/) {
        return std::unexpected(std::string("motion is not reported here"));
    }
};

// The watcher's last look at the keyboard focus on behalf of the keys: it began after every key
// whose ticket is at most `covers` had come, and asked the program that has the keyboard focus
// only once that program had taken in everything the X server sent it before the look (a
// window switch, a Tab, a button's release and the keys themselves), so its answer is newer
// than those keys.
struct KeyCheck {
    uint64_t covers = 0;
    Focus focus;  // the window that had the keyboard focus, and the watcher's focus serial then
    // 0 not a password field (or a program off the accessibility bus), 1 a password field,
    // 2 undecided (the program has no focused element), 3 no answer in time (a program
    // stopped or too busy to take in its input).
    uint8_t reading = 3;
    uint8_t undecided_streak = 0;  // undecided looks in a row, this one included
    // When the watcher last saw a password field (in a look, a focus gain or an answer) before
    // this look's result was given out; the clock's epoch when never. A key typed into a field
    // the focus left again before its look may still be caught by it.
    std::chrono::steady_clock::time_point password_seen{};
    // When the watcher gave this look's result out; the clock's epoch when not told.
    std::chrono::steady_clock::time_point given{};
    // The look found the keyboard focus in another window than the window manager had named
    // active by then: a switch the guard has not heard of yet.
    bool focus_unheard = false;
    bool operator==(const KeyCheck&) const = default;
};

// What the password-field watcher last saw: the focus it belongs to and its
// answer (0 not a password field, 1 a password field, 2 undecided, 3 none yet).
struct PasswordSnapshot {
    Focus focus;
    uint8_t reading = 2;
    // The latest mouse press (its time, as given to note_press) after which the watcher has
    // read where the focus is: the element the press landed on gained the focus, or the active
    // program, asked after the press, named it as focused. The clock's epoch when none. Until
    // then `reading` may be for the focus the press left.
    std::chrono::steady_clock::time_point read_after_press{};
    // The focus that reading found: keys typed after that press went there.
    Focus focus_after_press;
    // The latest mouse press the watcher has stopped asking about without reading where it put
    // the focus (it landed on a spot that takes no focus, or its program did not tell): the
    // keys typed after it may have gone anywhere. The clock's epoch when none.
    std::chrono::steady_clock::time_point press_unread{};
    // The last look for keys; none before the first has ended.
    std::optional<KeyCheck> key_check;
};

// The foreground window as the full-screen test needs it.
struct ForegroundWindow {
    WindowId id = 0;
    bool own_process = false;         // one of this program's windows
    bool shell = false;               // the desktop, a panel or a dock
    bool fullscreen_state = false;    // the window manager shows it full screen
    bool maximized_with_caption = false;
    bool minimized = false;
    std::optional<Rect> rect;         // outer frame, physical pixels
};

class InputSystem {
public:
    virtual ~InputSystem() = default;

    // A new raw input connection, or why none can be had.
    virtual std::expected<std::unique_ptr<RawInputSource>, std::string> open_raw_input() = 0;

    // Any thread; cheap (no round trip to another process).
    virtual Focus foreground_focus() = 0;
    // The focus once the news the desktop sent before this call is taken in: for the window a
    // key that has just come was typed into. May wait a moment; the raw input thread's.
    virtual Focus settled_foreground_focus() { return foreground_focus(); }
    // The keyboard layout in force: its group number plus one; 0 when unknown.
    virtual uint32_t keyboard_layout() = 0;
    // The character a key gives in a layout with no modifier held; a dead key
    // gives its own spacing character. Nothing when the key gives none.
    virtual std::optional<std::string> key_text(uint32_t keycode, uint32_t layout) = 0;
    // A key went down just now (with the password guard on): the watcher looks at the keyboard
    // focus once the program that has it has taken in everything before the key. The key's
    // ticket, which the snapshot's key_check covers once that look has ended; 0 when no watcher
    // looks (keys then go by the focus alone). The raw input thread's; never waits.
    // `moves_focus`: a key that programs take as a move of the focus (Tab, Return, Escape); the
    // keys after it wait until the desktop has told where the focus went, or a short settle.
    virtual uint64_t note_key(bool /*moves_focus*/) { return 0; }
    // Called on the watcher's thread each time a look for keys has ended (empty: nobody).
    virtual void on_key_look(std::function<void()> /*ended*/) {}
    // The password-field watcher's last answer; nothing when no watcher runs
    // (no accessibility bus).
    virtual std::optional<PasswordSnapshot> password_snapshot() = 0;
    // A mouse button went down at `at` (steady clock), at `point` on the screen when known: the
    // watcher finds out where the press put the focus. The raw input thread's; never waits.
    virtual void note_press(std::chrono::steady_clock::time_point /*at*/, std::optional<Point> /*point*/) {}

    // Nothing when there is no foreground window.
    virtual std::optional<ForegroundWindow> foreground_window() = 0;
    // A window's outer rectangle; nothing when it cannot be read.
    virtual std::optional<Rect> window_rect(WindowId window) = 0;
    // Time since the last keyboard or mouse input; nothing when unknown.
    virtual std::optional<std::chrono::milliseconds> idle_time() = 0;
    // The executable base names of the running processes (from the program
    // file, else from the command line); an error when the list cannot be read.
    virtual std::expected<std::vector<std::string>, std::string> process_names() = 0;
};

}  // namespace zephlin::platform
