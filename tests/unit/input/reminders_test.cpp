#include <gtest/gtest.h>

#include "../app/fake_app.h"
#include "app/texts.h"
#include "input/reminders.h"
#include "rewards/activity.h"

namespace zephlin {
namespace {

using namespace std::chrono_literals;

// Ticks of one second each; answers the ticks (1-based) on which the reminder came.
std::vector<int> run_ticks(ReminderState& state, int count, ReminderTick tick,
                           const std::function<void(int, ReminderTick&)>& change = nullptr) {
    std::vector<int> due;
    for (int i = 1; i <= count; ++i) {
        ReminderTick t = tick;
        if (change) change(i, t);
        if (break_reminder_tick(state, t)) due.push_back(i);
    }
    return due;
}

ReminderTick active(uint32_t minutes) {
    ReminderTick t;
    t.minutes = minutes;
    t.idle = 1s;
    t.gap = 1s;
    return t;
}

TEST(BreakReminder, ThirtyMinutesOfUseGiveOneReminderThenTheCountStartsAgain) {
    ReminderState state;
    EXPECT_EQ(run_ticks(state, 3700, active(30)), (std::vector<int>{1800, 3600}));
}

TEST(BreakReminder, TimeAwayAndSleepDoNotCount) {
    struct Case {
        const char* what;
        std::function<void(int, ReminderTick&)> change;
        std::vector<int> due;
    };
    const Case cases[] = {
        {"six idle minutes in between", [](int i, ReminderTick& t) { if (i > 600 && i <= 960) t.idle = 301s; }, {2160}},
        {"300 s and a fraction counts as away", [](int i, ReminderTick& t) { if (i <= 10) t.idle = 300001ms; }, {1810}},
        {"exactly 300 s still counts as present", [](int i, ReminderTick& t) { if (i <= 10) t.idle = 300s; }, {1800}},
        {"a gap over 2 s (the computer slept) adds nothing",
         [](int i, ReminderTick& t) { if (i == 5) t.gap = 3600s; }, {1801}},
        {"an unknown idle time keeps counting", [](int, ReminderTick& t) { t.idle.reset(); }, {1800}},
        {"a full-screen program hiding the cat", [](int i, ReminderTick& t) { t.fullscreen_hidden = i <= 100; }, {1900}},
        {"away hiding in a folder", [](int i, ReminderTick& t) { t.hiding_away = i <= 100; }, {1900}},
        {"paused", [](int i, ReminderTick& t) { t.paused = i <= 100; }, {1900}},
        {"hidden from the tray: counts, then waits to be shown",
         [](int i, ReminderTick& t) { t.hidden = i >= 1700 && i < 1850; }, {1850}},
    };
    for (const Case& c : cases) {
        ReminderState state;
        EXPECT_EQ(run_ticks(state, 2200, active(30), c.change), c.due) << c.what;
    }
}

// The main loop asks the system for the idle time only on ticks that read it: on the others
// any answer (here one that would count as away) must change nothing.
TEST(BreakReminder, TicksThatDoNotReadTheIdleTimeDecideTheSameWithoutIt) {
    auto phases = [](int i, ReminderTick& t) {
        if (i <= 300) t.minutes = 0;
        if (i > 300 && i <= 400) t.test_minutes = 1;
        if (i > 500 && i <= 600) t.hiding_away = true;
        if (i > 700 && i <= 800) t.paused = true;
        if (i > 900 && i <= 1000) t.hidden = true;
        if (i > 1100 && i <= 1200) t.fullscreen_hidden = true;
    };
    int skipped = 0;
    ReminderState asked, unasked;
    auto due = run_ticks(asked, 3000, active(30), phases);
    auto due_unasked = run_ticks(unasked, 3000, active(30), [&](int i, ReminderTick& t) {
        phases(i, t);
        if (!break_reminder_reads_idle(t)) {
            t.idle = 3600s;
            ++skipped;
        }
    });
    EXPECT_EQ(due_unasked, due);
    EXPECT_EQ(due, (std::vector<int>{360, 2500}));
    EXPECT_EQ(skipped, 500);
}

TEST(BreakReminder, ChangingTheIntervalStartsAgainAndZeroStops) {
    ReminderState state;
    auto due = run_ticks(state, 4000, active(30), [](int i, ReminderTick& t) {
        if (i > 1000) t.minutes = 45;
        if (i > 3800) t.minutes = 0;
    });
    EXPECT_EQ(due, (std::vector<int>{3700}));
}

TEST(BreakReminder, TheTestOverrideOnlyShortensAnIntervalThatIsOn) {
    EXPECT_EQ(reminder_test_minutes("1"), 1u);
    EXPECT_EQ(reminder_test_minutes("90"), 90u);
    for (const char* bad : {"0", "91", "", "1m", " 1", "-1", "99999999999"}) EXPECT_FALSE(reminder_test_minutes(bad)) << bad;
    ReminderTick tick = active(30);
    tick.test_minutes = 1;
    ReminderState state;
    EXPECT_EQ(run_ticks(state, 130, tick), (std::vector<int>{60, 120}));
    tick.minutes = 0;
    ReminderState off;
    EXPECT_TRUE(run_ticks(off, 130, tick).empty());
}

TEST(BreakReminder, ValidIntervals) {
    for (uint32_t m = 0; m <= 120; ++m) {
        bool valid = m == 0 || m == 30 || m == 45 || m == 50 || m == 60 || m == 90;
        EXPECT_EQ(is_valid_reminder_minutes(m), valid) << m;
    }
}

class Referral : public ::testing::Test {
protected:
    std::shared_ptr<AppState> state = testing::make_state();
    testing::FakeApp app;
    std::vector<Settings> saves;
    std::chrono::steady_clock::time_point now{std::chrono::seconds(5000)};
    static constexpr int32_t kToday = 20000;

    void SetUp() override {
        app.state = state;
        *state->activity_totals.lock() = std::make_shared<Totals>();
        state->referral_runtime.lock()->ready = true;
    }
    void step(bool covered = false) {
        referral_step(app, *state, ReferralTick{kToday, now, covered, ReferralLimits{}}, [this](const Settings& s) {
            saves.push_back(s);
            return true;
        });
    }
    std::vector<std::string> bubbles() const {
        std::vector<std::string> out;
        for (const auto& c : app.calls)
            if (c.rfind("emit merit-updated ", 0) == 0) out.push_back(c.substr(19));
        return out;
    }
    void set(std::function<void(Settings&)> change) { change(*state->shared_settings->write()); }
};

TEST_F(Referral, CelebrationsNameTheNewTierOrTheNewInvites) {
    set([](Settings& s) { s.referralLastSeenCount = 4; s.meritCount = 5; s.referralUseDays = {1, 2, 3}; });
    step();
    now += 6s;
    set([](Settings& s) { s.meritCount = 7; });
    step();
    const NativeTexts& t = native_texts();
    std::string upgraded = fill_placeholder(t.aura_upgraded, "{tier}", t.aura_tier_2);
    std::string invites = fill_placeholder(t.referral_celebrate, "{n}", "2");
    EXPECT_EQ(bubbles(), (std::vector<std::string>{
                             "{\"meritCount\":5,\"meritGlowEnabled\":true,\"bubble\":" + Json(upgraded).dump() +
                                 ",\"bubbleKind\":\"celebrate\",\"referralNudgeOff\":false}",
                             "{\"meritCount\":7,\"meritGlowEnabled\":true,\"bubble\":" + Json(invites).dump() +
                                 ",\"bubbleKind\":\"celebrate\",\"referralNudgeOff\":false}"}));
    EXPECT_EQ(state->shared_settings->snapshot().referralLastSeenCount, 7u);
}

TEST_F(Referral, BubblesWaitForTheReadyPageAVisibleCatAndSixSeconds) {
    set([](Settings& s) { s.referralLastSeenCount = 0; s.meritCount = 1; s.referralUseDays = {1, 2, 3}; });
    state->referral_runtime.lock()->ready = false;
    step();
    state->referral_runtime.lock()->ready = true;
    step(/*covered=*/true);
    state->hidden_by_user.store(true);
    step();
    state->hidden_by_user.store(false);
    EXPECT_TRUE(bubbles().empty());
    step();
    set([](Settings& s) { s.meritCount = 2; });
    now += 5s;
    step();
    EXPECT_EQ(bubbles().size(), 1u);
    now += 1s;
    step();
    EXPECT_EQ(bubbles().size(), 2u);
}

TEST_F(Referral, FirstDaysOfUseAreRecordedFromTheHistory) {
    (*state->activity_totals.lock())->days = {{19990, {}}, {19995, {}}};
    step();
    EXPECT_EQ(state->shared_settings->snapshot().referralUseDays, (std::vector<int32_t>{19990, 19995, kToday}));
    ASSERT_EQ(saves.size(), 1u);
    step();
    EXPECT_EQ(saves.size(), 1u) << "three days are kept, nothing more";
}

TEST_F(Referral, NudgesNeedInterestAndAreDue) {
    struct Case {
        const char* what;
        std::function<void(Settings&, ReferralRuntime&)> setup;
        bool nudge;
    };
    const Case cases[] = {
        {"third day of use, found the cat today",
         [](Settings& s, ReferralRuntime& r) { s.referralUseDays = {19998, 19999, kToday}; r.found_day = kToday; }, true},
        {"third day of use, no interest",
         [](Settings& s, ReferralRuntime&) { s.referralUseDays = {19998, 19999, kToday}; }, false},
        {"ten pettings today",
         [](Settings& s, ReferralRuntime&) { s.referralUseDays = {19998, 19999, kToday}; s.referralPets = ReferralPets{kToday, 10}; }, true},
        {"nine pettings today",
         [](Settings& s, ReferralRuntime&) { s.referralUseDays = {19998, 19999, kToday}; s.referralPets = ReferralPets{kToday, 9}; }, false},
        {"14 days after the first use",
         [](Settings& s, ReferralRuntime& r) { s.referralUseDays = {kToday - 14, kToday}; r.found_day = kToday; }, true},
        {"13 days after the first use",
         [](Settings& s, ReferralRuntime& r) { s.referralUseDays = {kToday - 13, kToday}; r.found_day = kToday; }, false},
        {"last nudge 7 days ago",
         [](Settings& s, ReferralRuntime& r) { s.referralUseDays = {1, 2, 3}; s.referralNudgeLastDay = kToday - 7; r.found_day = kToday; }, true},
        {"last nudge 6 days ago",
         [](Settings& s, ReferralRuntime& r) { s.referralUseDays = {1, 2, 3}; s.referralNudgeLastDay = kToday - 6; r.found_day = kToday; }, false},
        {"nudges switched off",
         [](Settings& s, ReferralRuntime& r) { s.referralUseDays = {1, 2, 3}; s.referralNudgeOff = true; r.found_day = kToday; }, false},
    };
    for (const Case& c : cases) {
        state = testing::make_state();
        app.state = state;
        app.calls.clear();
        SetUp();
        c.setup(*state->shared_settings->write(), *state->referral_runtime.lock());
        step();
        EXPECT_EQ(bubbles().size(), c.nudge ? 1u : 0u) << c.what;
        if (c.nudge) {
            EXPECT_EQ(state->shared_settings->snapshot().referralNudgeLastDay, kToday) << c.what;
            EXPECT_FALSE(state->referral_runtime.lock()->found_day) << c.what;
        }
    }
}

}  // namespace
}  // namespace zephlin
