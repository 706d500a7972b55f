#include <gtest/gtest.h>

#include "input/privacy_guard.h"
#include "platform/fake/fake_input.h"

namespace zephlin {
namespace {

using namespace std::chrono_literals;

const MonoTime t0{std::chrono::seconds(1000)};

TEST(PrivacyGuard, MachineOverASequenceOfReadings) {
    struct Step {
        std::chrono::milliseconds at;
        uint8_t reading;
        PrivacyStep expect;
    };
    // A password field, then the focus leaves it: blocked for 0.3 s after the
    // last password reading, then one "not a password" reading allows keys.
    const Step steps[] = {
        {0ms, kUndecided, {false, false}},   // starts blocked; one undecided decides nothing
        {10ms, kPassword, {true, false}},
        {200ms, kNotPassword, {true, false}},  // within 0.3 s of the password reading
        {309ms, kNotPassword, {true, false}},
        {310ms, kNotPassword, {false, true}},
        {400ms, kUndecided, {false, false}},   // a fresh undecided streak of 1
        {450ms, kUndecided, {false, true}},    // two in a row allow keys
        {500ms, kUndecided, {false, true}},
        {600ms, kPassword, {true, false}},
    };
    PrivacyDebounce state;
    for (const Step& s : steps) EXPECT_EQ(step_privacy_guard(state, t0 + s.at, true, s.reading), s.expect) << s.at.count();
}

TEST(PrivacyGuard, SwitchedOffAllowsEverythingAndForgets) {
    PrivacyDebounce state;
    step_privacy_guard(state, t0, true, kPassword);
    EXPECT_EQ(step_privacy_guard(state, t0 + 1ms, false, kPassword), (PrivacyStep{false, true}));
    EXPECT_FALSE(state.last_password);
    EXPECT_EQ(state.undecided_streak, 0);
}

TEST(PrivacyGuard, StandInReadingsDuringABackoff) {
    // While the check backs off, the last real reading for the focus stands in: a repeated
    // undecided one counts toward the two that release keys (a program without
    // accessibility), a password one keeps blocking, and without a real reading for the
    // focus nothing is released.
    const platform::Focus focus{7, 1}, other{8, 2};
    struct Case {
        const char* what;
        uint8_t real;
        platform::Focus real_for;
        PrivacyStep expect;
    };
    const Case cases[] = {
        {"a silent program", kUndecided, focus, {false, true}},
        {"a password field", kPassword, focus, {true, false}},
        {"no real reading for this focus", kUndecided, other, {false, false}},
    };
    for (const Case& c : cases) {
        PrivacyDebounce state;
        PrivacyQueryState q;
        q.real_focus = c.real_for;
        q.real_reading = c.real;
        step_privacy_guard(state, t0, true, c.real);
        PrivacyStep last;
        for (int i = 1; i <= 5; ++i) last = step_privacy_guard(state, t0 + i * 50ms, true, synthesised_reading(q, focus));
        EXPECT_EQ(last, c.expect) << c.what;
    }
}

TEST(PrivacyGuard, NoAnswerYetHoldsKeysWithoutTouchingTheStreak) {
    PrivacyDebounce state;
    step_privacy_guard(state, t0, true, kNotPassword);
    EXPECT_EQ(step_privacy_guard(state, t0 + 10ms, true, kNoAnswer), (PrivacyStep{false, false}));
    step_privacy_guard(state, t0 + 20ms, true, kUndecided);
    EXPECT_EQ(step_privacy_guard(state, t0 + 30ms, true, kNoAnswer), (PrivacyStep{false, false}));
    EXPECT_EQ(step_privacy_guard(state, t0 + 40ms, true, kUndecided), (PrivacyStep{false, true}))
        << "the waits between two undecided readings do not break their streak";
}

TEST(PrivacyGuard, StreakSaturates) {
    PrivacyDebounce state;
    for (int i = 0; i < 300; ++i) step_privacy_guard(state, t0 + i * 1ms, true, kUndecided);
    EXPECT_EQ(state.undecided_streak, 255);
    EXPECT_TRUE(state.keys_allowed);
}

TEST(PrivacyGuard, QueryAnswersOnlyForTheFocusItWasGivenFor) {
    platform::FakeInput input;
    PrivacyQueryState q;
    const platform::Focus editor{7, 1}, other{8, 2};

    // No watcher (no accessibility bus): "not a password field", asked again after 5 s.
    EXPECT_EQ(query_password_field(q, &input, editor, t0), kNotPassword);
    EXPECT_EQ(q.backoff_until, t0 + 5s);
    EXPECT_EQ(q.backoff_focus, editor);

    input.set_password_snapshot(platform::PasswordSnapshot{editor, kPassword});
    PrivacyQueryState fresh;
    EXPECT_EQ(query_password_field(fresh, &input, editor, t0), kPassword);
    EXPECT_EQ(fresh.backoff_until, MonoTime{}) << "a clear answer does not back off";
    EXPECT_EQ(synthesised_reading(fresh, editor), kPassword);
    EXPECT_EQ(synthesised_reading(fresh, other), kNoAnswer);

    EXPECT_EQ(query_password_field(fresh, &input, other, t0), kNoAnswer) << "the watcher has not seen this focus yet";
    EXPECT_EQ(fresh.backoff_until, MonoTime{}) << "its answer is awaited, not backed off from";
}

TEST(PrivacyGuard, AProgramThatHasNotAnsweredSinceItsActivationIsWaitedForUntilTheWatcherDecides) {
    platform::FakeInput input;
    PrivacyQueryState q;
    const platform::Focus login{9, 3};
    // The program has not yet said where its focus went since it was activated: however long
    // that takes on a busy machine, no time alone turns the wait into a reading that lets keys go.
    input.set_password_snapshot(platform::PasswordSnapshot{login, kNoAnswer});
    EXPECT_EQ(query_password_field(q, &input, login, t0), kNoAnswer);
    EXPECT_EQ(query_password_field(q, &input, login, t0 + 900ms), kNoAnswer);
    EXPECT_EQ(q.backoff_until, MonoTime{}) << "its answer is awaited, not backed off from";
    // The watcher asked it in vain: undecided.
    input.set_password_snapshot(platform::PasswordSnapshot{login, kUndecided});
    EXPECT_EQ(query_password_field(q, &input, login, t0 + 1000ms), kUndecided);
    EXPECT_EQ(q.backoff_until, t0 + 1500ms);
    input.set_password_snapshot(platform::PasswordSnapshot{login, kPassword});
    EXPECT_EQ(query_password_field(q, &input, login, t0 + 1600ms), kPassword);
}

TEST(PrivacyGuard, WhichLookMayReleaseWhichKey) {
    // A key with ticket 5, typed at t0, decided while the guard's focus is `here`.
    const platform::Focus here{7, 3}, moved{7, 4};
    using platform::KeyCheck;
    struct Case {
        const char* what;
        uint64_t ticket;
        std::optional<KeyCheck> look;
        std::chrono::milliseconds age;
        KeyLook expect;
    };
    const Case cases[] = {
        {"no look needed (guard off, or no watcher)", 0, std::nullopt, 0ms, KeyLook::release},
        {"no look yet", 5, std::nullopt, 10ms, KeyLook::wait},
        {"no look in time", 5, std::nullopt, 2500ms, KeyLook::drop},
        {"a look that began before the key", 5, KeyCheck{4, here, kNotPassword, 0}, 10ms, KeyLook::wait},
        {"...and none after it in time", 5, KeyCheck{4, here, kNotPassword, 0}, 2500ms, KeyLook::drop},
        {"an ordinary field where the focus still is", 5, KeyCheck{5, here, kNotPassword, 0}, 10ms, KeyLook::release},
        {"a later look covers earlier keys", 5, KeyCheck{9, here, kNotPassword, 0}, 2499ms, KeyLook::release},
        {"a password field", 5, KeyCheck{5, here, kPassword, 0}, 10ms, KeyLook::drop},
        // A program behind its input, or stopped: asked again while the key may wait.
        {"a program that did not answer in time", 5, KeyCheck{5, here, kNoAnswer, 0}, 10ms, KeyLook::look_again},
        {"...nor by the time the key is too old", 5, KeyCheck{5, here, kNoAnswer, 0}, 2500ms, KeyLook::drop},
        {"an ordinary field, but the focus has moved on", 5, KeyCheck{5, moved, kNotPassword, 0}, 10ms, KeyLook::look_again},
        {"...too late to look again", 5, KeyCheck{5, moved, kNotPassword, 0}, 2500ms, KeyLook::drop},
        {"a first look with no focused element", 5, KeyCheck{5, here, kUndecided, 1}, 10ms, KeyLook::look_again},
        {"a second one in a row", 5, KeyCheck{5, here, kUndecided, 2}, 10ms, KeyLook::release},
        {"a second one, for another focus", 5, KeyCheck{5, moved, kUndecided, 2}, 10ms, KeyLook::look_again},
        // A password field seen by another look or a focus gain: the key may have gone into it
        // before the focus moved on.
        {"a password field seen 0.2 s before the key", 5, KeyCheck{5, here, kNotPassword, 0, t0 - 200ms}, 10ms,
         KeyLook::drop},
        {"one seen 0.3 s before it", 5, KeyCheck{5, here, kNotPassword, 0, t0 - 300ms}, 10ms, KeyLook::release},
        {"one seen after it", 5, KeyCheck{5, here, kNotPassword, 0, t0 + 5ms}, 10ms, KeyLook::drop},
    };
    for (const Case& c : cases)
        EXPECT_EQ(key_look_verdict(c.ticket, t0, here, c.look, here, t0 + c.age), c.expect) << c.what;

    // A key typed into a window the focus has left since (a prompt that closed before its program
    // answered): a look at the window the focus is in now tells nothing of it.
    const platform::Focus prompt{8, 3};
    EXPECT_EQ(key_look_verdict(5, t0, prompt, KeyCheck{5, here, kNotPassword, 0}, here, t0 + 10ms), KeyLook::drop);
    // Before a look covers it, the guard may not have heard of the switch to the key's window
    // yet: the key waits, and the look after the switch decides.
    EXPECT_EQ(key_look_verdict(5, t0, prompt, std::nullopt, here, t0 + 10ms), KeyLook::wait);
    EXPECT_EQ(key_look_verdict(5, t0, prompt, KeyCheck{4, here, kNotPassword, 0}, here, t0 + 10ms), KeyLook::wait);
    EXPECT_EQ(key_look_verdict(5, t0, prompt, std::nullopt, here, t0 + 2500ms), KeyLook::drop);
    EXPECT_EQ(key_look_verdict(5, t0, prompt, KeyCheck{5, prompt, kNotPassword, 0}, prompt, t0 + 10ms),
              KeyLook::release);
    // The focus moved inside the window it was typed into: a look finds where.
    EXPECT_EQ(key_look_verdict(5, t0, moved, KeyCheck{5, here, kNotPassword, 0}, here, t0 + 10ms), KeyLook::release);
    // A look given out after the key found the focus in a window the window manager had not
    // named active yet (a prompt that mapped focused): the key may have gone there. It is
    // dropped, whether or not the look covers it, and even when the guard's focus is back in the
    // key's window.
    const platform::Focus main_window{7, 3};
    for (const uint64_t covers : {4, 5})
        EXPECT_EQ(key_look_verdict(5, t0, main_window, KeyCheck{covers, prompt, kNotPassword, 0, {}, t0 + 5ms, true},
                                   main_window, t0 + 10ms),
                  KeyLook::drop)
            << covers;
    // One given out before the key came tells nothing of it; nor does one that found the window
    // the manager had named (a prompt since closed, which a look began at before the key).
    EXPECT_EQ(key_look_verdict(5, t0, main_window, KeyCheck{4, prompt, kNotPassword, 0, {}, t0 - 5ms, true},
                               main_window, t0 + 10ms),
              KeyLook::wait);
    EXPECT_EQ(key_look_verdict(5, t0, main_window, KeyCheck{4, prompt, kNoAnswer, 0, {}, t0 + 5ms, false},
                               main_window, t0 + 10ms),
              KeyLook::wait);

    // Without a window manager the guard knows no active window; the look's window stands.
    const platform::Focus unmanaged{0, 3};
    EXPECT_EQ(key_look_verdict(5, t0, unmanaged, KeyCheck{5, here, kNotPassword, 0}, unmanaged, t0), KeyLook::release);
    EXPECT_EQ(key_look_verdict(5, t0, unmanaged, KeyCheck{5, moved, kNotPassword, 0}, unmanaged, t0),
              KeyLook::look_again);
}

}  // namespace
}  // namespace zephlin
