#pragma once
// Whether keys typed now go where the password guard cannot look: a client holds the keyboard
// (a password prompt or a screen locker that grabs it, a menu, the window manager's switcher),
// or the screen saver is on or the session's screen is locked. The X server tells the windows
// on the focus's way of a keyboard grab's start and end with focus events in grab mode; the
// screen saver extension and the session's screen-saver service tell of the screen. The watcher
// feeds this what it hears; nothing here talks to anybody.

#include <cstdint>

namespace zephlin::platform::linux_x11 {

// The X protocol's focus event modes and the one detail that matters here.
enum class FocusMode : uint8_t { normal = 0, grab = 1, ungrab = 2, while_grabbed = 3 };
inline constexpr uint8_t kNotifyInferior = 2;
// Events of this detail follow the pointer (under a focus that follows it) rather than the
// keyboard: they come along with the focus's own events and say nothing of their own.
inline constexpr uint8_t kNotifyPointer = 5;

// What one piece of news did to the hiding of keys.
enum class KeysHidden : uint8_t { unchanged, began, ended };

class KeyboardGrab {
public:
    // A FocusIn or FocusOut heard on a watched window (one event of a focus change comes to
    // each window on its way, so the same news may come more than once).
    KeysHidden focus_event(uint8_t detail, uint8_t raw_mode) {
        if (detail == kNotifyPointer || raw_mode > uint8_t(FocusMode::while_grabbed)) return KeysHidden::unchanged;
        const auto mode = FocusMode(raw_mode);
        // A focus change while the keyboard is grabbed comes in "while grabbed" mode, so one
        // heard in normal mode tells that no grab holds (an end this watch missed included).
        return change(grabbed_, mode == FocusMode::grab || mode == FocusMode::while_grabbed);
    }
    KeysHidden screen_saver(bool on) { return change(saver_, on); }
    KeysHidden session_locked(bool on) { return change(locked_, on); }
    bool hides() const { return grabbed_ || saver_ || locked_; }

private:
    KeysHidden change(bool& flag, bool value) {
        const bool before = hides();
        flag = value;
        return before == hides() ? KeysHidden::unchanged : before ? KeysHidden::ended : KeysHidden::began;
    }
    bool grabbed_ = false;
    bool saver_ = false;
    bool locked_ = false;
};

// Whether a focus event may mean that the focus went to another window, so that the window to
// follow is to be read again: one that the focus itself moved (not a grab's), outside the window
// it left or came to.
inline bool focus_moved(uint8_t detail, uint8_t raw_mode) {
    return detail != kNotifyPointer && detail != kNotifyInferior &&
           (raw_mode == uint8_t(FocusMode::normal) || raw_mode == uint8_t(FocusMode::while_grabbed));
}

}  // namespace zephlin::platform::linux_x11
