#include "app/working_set_trimmer.h"

#include <functional>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "fake_app.h"

namespace zephlin {
namespace {

using namespace std::chrono_literals;
using testing::FakeSystem;

// Runs the real loop on a fake clock. `world(t)` sets the scene for second t
// (before that second's tick); the loop is stopped after `seconds` ticks.
struct TrimRun {
    std::shared_ptr<AppState> state = testing::make_state();
    FakeSystem system;
    FakeClock clock;
    std::vector<int> trim_seconds;

    void run(int seconds, const std::function<void(int)>& world) {
        int t = 0;
        world(0);
        int trims_seen = 0;
        clock.on_sleep([&](auto) {
            if (system.trims != trims_seen) {
                trims_seen = system.trims;
                trim_seconds.push_back(t);
            }
            ++t;
            if (t >= seconds) state->shutting_down = true;
            else world(t);
        });
        trim_working_set_loop(*state, system, clock);
        EXPECT_EQ(t, seconds);
    }
};

TEST(Trimmer, HiddenFromTheStartTrimsInTheFirstSecond) {
    TrimRun r;
    r.run(300, [&](int) { r.state->hidden_by_user = true; });
    EXPECT_EQ(r.trim_seconds, (std::vector<int>{0}));
}

TEST(Trimmer, AnHourIdleTrimsExactlyOnce) {
    TrimRun r;
    r.run(3660, [&](int t) { r.system.idle = std::chrono::seconds(t); });
    EXPECT_EQ(r.trim_seconds, (std::vector<int>{60}));
}

TEST(Trimmer, ASecondStretchWaitsForTheGap) {
    TrimRun r;
    // Idle from the start: quiet at 60 and trimmed. Back at work from 70;
    // hidden again from 100, only 40 s after the trim, so that stretch waits
    // until 180, 120 s after the first trim.
    r.run(400, [&](int t) {
        r.system.idle = t < 70 ? std::chrono::seconds(t) : 0s;
        r.state->hidden_by_user = t >= 100;
    });
    EXPECT_EQ(r.trim_seconds, (std::vector<int>{60, 180}));
}

TEST(Trimmer, AwayHidingIsQuietButAnUnknownIdleTimeIsNot) {
    TrimRun r;
    r.run(10, [&](int t) {
        r.system.idle.reset();
        r.state->hiding_away = t >= 5;
    });
    EXPECT_EQ(r.trim_seconds, (std::vector<int>{5}));
}

TEST(Trimmer, PausedMonitoringHidesTheCatSoItIsQuiet) {
    auto state = testing::make_state();
    FakeSystem system;
    system.idle = 3600s;
    state->pause_epoch = 1;  // idle unknown while paused, but the cat is hidden
    EXPECT_TRUE(program_is_quiet(*state, system));
    state->pause_epoch = 2;
    system.idle = 59s;
    EXPECT_FALSE(program_is_quiet(*state, system));
}

TEST(Trimmer, StopsOnTheFirstTickAfterShutdown) {
    auto state = testing::make_state();
    FakeSystem system;
    FakeClock clock;
    state->shutting_down = true;
    trim_working_set_loop(*state, system, clock);
    EXPECT_EQ(system.trims, 0);
}

}  // namespace
}  // namespace zephlin
