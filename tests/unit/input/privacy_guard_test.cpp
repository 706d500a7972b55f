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

TEST(PrivacyGuard, ReadingsMadeUpDuringABackoffNeverReleaseTheBlock) {
    PrivacyDebounce state;
    step_privacy_guard(state, t0, true, kUndecided);  // a real, slow or failing check
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(step_privacy_guard(state, t0 + i * 50ms, true, kUndecided, /*synthesised=*/true), (PrivacyStep{false, false}))
            << "stand-in reading " << i;
    EXPECT_EQ(state.undecided_streak, 1);
    EXPECT_EQ(step_privacy_guard(state, t0 + 600ms, true, kUndecided), (PrivacyStep{false, true})) << "the second real one";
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
    EXPECT_EQ(synthesised_reading(fresh, other), kUndecided);

    EXPECT_EQ(query_password_field(fresh, &input, other, t0), kUndecided) << "the watcher has not seen this focus yet";
    EXPECT_EQ(fresh.backoff_until, t0 + 500ms);
}

}  // namespace
}  // namespace zephlin
