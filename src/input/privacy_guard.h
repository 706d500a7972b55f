#pragma once
// The privacy guard: while the keyboard focus is in a password field of any
// program, no key is shown, counted or broadcast. The answers of the
// password-field watcher are smoothed by a small state machine: keys stay
// blocked for 0.3 s after the last password reading, and are allowed again by
// one "not a password field" reading or by two undecided readings in a row.
// Until the watcher has an answer for the current focus, keys are held; so are
// keys typed after a mouse press until the watcher has read where the press put
// the focus, and dropped when it does not in time (the main loop's part).

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/input.h"

namespace zephlin {

using MonoTime = std::chrono::steady_clock::time_point;

// kNoAnswer: no answer for this focus yet (also what the watcher reports while the focused
// program has not told where its focus went since it became the foreground, until it has asked
// the program in vain). It holds keys, and neither adds to the undecided streak nor ends it.
enum PasswordReading : uint8_t { kNotPassword = 0, kPassword = 1, kUndecided = 2, kNoAnswer = 3 };

inline constexpr std::chrono::milliseconds kPasswordHold{300};
inline constexpr std::chrono::milliseconds kUndecidedBackoff{500};
inline constexpr std::chrono::seconds kNoWatcherBackoff{5};

struct PrivacyDebounce {
    std::optional<MonoTime> last_password;
    bool keys_allowed = false;
    uint8_t undecided_streak = 0;  // saturates at 255
};

struct PrivacyStep {
    bool privacy_on = false;
    bool keys_allowed = false;
    bool operator==(const PrivacyStep&) const = default;
};

// One reading through the machine.
PrivacyStep step_privacy_guard(PrivacyDebounce& state, MonoTime now, bool enabled, uint8_t reading);

// The guard's memory of the watcher between passes of the main loop.
struct PrivacyQueryState {
    platform::Focus backoff_focus;
    MonoTime backoff_until{};
    MonoTime recheck_at{};
    // The last reading that came from a real check, and the focus it was for.
    std::optional<platform::Focus> real_focus;
    uint8_t real_reading = kUndecided;
};

// A real check of the focused element: the watcher's answer for `focus`.
// Without a watcher every check reads "not a password field" and the same
// focus is asked again only after 5 s; an undecided answer backs off 0.5 s.
// While the watcher has no answer for this focus the check reads kNoAnswer.
uint8_t query_password_field(PrivacyQueryState& state, platform::InputSystem* input, const platform::Focus& focus,
                             MonoTime now);

// The reading that stands in while the check backs off: the last real reading
// when it was for this focus (so a repeated undecided one counts toward the two
// that release keys, and a password one keeps blocking), else kNoAnswer.
uint8_t synthesised_reading(const PrivacyQueryState& state, const platform::Focus& focus);

// What the watcher's last look for keys makes of one key typed at `typed` with `ticket` into
// `typed_into`, while the guard's focus is `focus`. A key that a look given out after it found in
// a window the window manager had not named active yet is dropped. No key goes out on a look
// older than the key: one the look does not cover waits for the next, and is dropped when none
// has come within kKeyLookWait. A key typed into another window than the one the focus is in
// once a look covers it is dropped: no look can tell any more where it went (into a prompt that
// has closed since, say). A covering
// look releases the key (to the guard's decision) when it found no password field where the
// focus still is, or twice in a row no focused element at all; a password field drops it, and so
// does a password field seen less than 0.3 s before the key or at any time since (the key may
// have gone into it before the focus moved on); a look for a focus that has moved on since, a
// first undecided one, or one at a program that did not answer in time asks for another look
// while the key is young enough to wait. A program that falls behind its typing (a text view on
// a busy machine) thus has its keys shown late rather than lost; one stopped for longer than
// kKeyLookWait has them dropped.
enum class KeyLook : uint8_t { release, wait, look_again, drop };
// Long enough for two looks at a program that answers just before the watcher gives up on it
// (a key typed just after one look began is covered only by the next).
inline constexpr std::chrono::milliseconds kKeyLookWait{2500};
KeyLook key_look_verdict(uint64_t ticket, MonoTime typed, const platform::Focus& typed_into,
                         const std::optional<platform::KeyCheck>& look, const platform::Focus& focus, MonoTime now);

}  // namespace zephlin
