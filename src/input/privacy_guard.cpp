#include "input/privacy_guard.h"

namespace zephlin {

PrivacyStep step_privacy_guard(PrivacyDebounce& state, MonoTime now, bool enabled, uint8_t reading) {
    if (!enabled) {
        state.last_password.reset();
        state.keys_allowed = true;
        state.undecided_streak = 0;
        return {false, true};
    }
    bool candidate = false;
    switch (reading) {
        case kNotPassword: state.undecided_streak = 0; break;
        case kPassword:
            state.last_password = now;
            state.undecided_streak = 0;
            break;
        case kNoAnswer: break;
        default:
            if (state.undecided_streak < 255) ++state.undecided_streak;
            candidate = state.undecided_streak >= 2;
            break;
    }
    if (state.last_password && now - *state.last_password < kPasswordHold) {
        state.keys_allowed = false;
        return {true, false};
    }
    state.keys_allowed = reading == kNotPassword ? true : reading == kPassword ? false : candidate;
    return {false, state.keys_allowed};
}

uint8_t query_password_field(PrivacyQueryState& state, platform::InputSystem* input, const platform::Focus& focus,
                             MonoTime now) {
    std::optional<platform::PasswordSnapshot> snapshot = input ? input->password_snapshot() : std::nullopt;
    uint8_t reading;
    if (!snapshot) {
        reading = kNotPassword;
        state.backoff_focus = focus;
        state.backoff_until = now + kNoWatcherBackoff;
    } else if (snapshot->focus != focus || snapshot->reading > kUndecided) {
        // The answer for this focus is on its way (the program tells where its focus went a
        // little after it became the foreground, or the watcher asks it): what the watcher holds
        // is for another one. Keys wait for it however long it takes; a program that never
        // tells is taken as undecided by the watcher itself, once it has asked in vain.
        reading = kNoAnswer;
    } else {
        reading = snapshot->reading;
    }
    if (reading == kUndecided) {
        state.backoff_focus = focus;
        state.backoff_until = now + kUndecidedBackoff;
    }
    state.real_focus = focus;
    state.real_reading = reading;
    return reading;
}

uint8_t synthesised_reading(const PrivacyQueryState& state, const platform::Focus& focus) {
    return state.real_focus == focus ? state.real_reading : uint8_t(kNoAnswer);
}

KeyLook key_look_verdict(uint64_t ticket, MonoTime typed, const platform::Focus& typed_into,
                         const std::optional<platform::KeyCheck>& look, const platform::Focus& focus, MonoTime now) {
    if (ticket == 0) return KeyLook::release;
    // A look given out after the key came found the keyboard focus in a window the window
    // manager had not named active yet (a prompt that mapped focused): the key, stamped with the
    // window the guard knew of, may have gone there, and no later look at another window tells
    // where it went.
    if (look && look->focus_unheard && look->given > typed && typed_into.foreground != 0 &&
        look->focus.foreground != 0 && look->focus.foreground != typed_into.foreground)
        return KeyLook::drop;
    const bool young = now - typed < kKeyLookWait;
    if (!look || look->covers < ticket) return young ? KeyLook::wait : KeyLook::drop;
    // A key typed into a window the focus has left: a look at the window the focus is in now
    // tells nothing of it. Until a look covers it, the guard may not have heard yet of the
    // change of the active window that came before the key. Without a window manager no window
    // is the active one, and none is left.
    if (typed_into.foreground != 0 && typed_into.foreground != focus.foreground) return KeyLook::drop;
    if (look->password_seen != MonoTime{} && look->password_seen + kPasswordHold > typed) return KeyLook::drop;
    const bool clear = look->reading == kNotPassword || (look->reading == kUndecided && look->undecided_streak >= 2);
    // Without a window manager no window is the active one: the look's window stands.
    const bool here = look->focus == focus || (focus.foreground == 0 && look->focus.control == focus.control);
    if (clear && here) return KeyLook::release;
    if (look->reading == kPassword) return KeyLook::drop;
    return young ? KeyLook::look_again : KeyLook::drop;
}

}  // namespace zephlin
