#include "app/pause_state.h"

#include <gtest/gtest.h>

#include "fake_app.h"

namespace zephlin {
namespace {

using testing::FakeApp;
using testing::FakeSystem;

struct Step {
    PauseMode mode;
    uint8_t value;
};
constexpr Step kManualOn{PauseMode::manual, 1};
constexpr Step kManualOff{PauseMode::manual, 0};
constexpr Step kResume{PauseMode::resume, 0};
constexpr Step kGame{PauseMode::game_report, kGameRunning};
constexpr Step kNoGameReport{PauseMode::game_report, kNoGame};
constexpr Step kUnknownReport{PauseMode::game_report, kGameUnknown};

class PauseTest : public ::testing::Test {
protected:
    FakeApp app;
    std::shared_ptr<AppState> state = testing::make_state();
    void SetUp() override { app.state = state; }

    void set_escort(bool on) { state->shared_settings->write()->auto_game_escort = on; }
    // Puts the machine into (manual, game) as earlier transitions would have.
    void start_at(bool manual, bool game) {
        auto p = state->pause_state.lock();
        p->manual = manual;
        p->game = game;
        state->pause_epoch = (manual || game) ? 1 : 0;
    }
    void run(Step s) { set_pause_state(app, *state, s.mode, s.value); }
    PauseState now() { return state->pause_state.copy(); }
};

struct Transition {
    const char* name;
    bool manual, game;          // from
    bool escort;
    std::vector<Step> steps;
    bool to_manual, to_game;
    uint64_t epoch_delta;
};

class PauseTable : public PauseTest, public ::testing::WithParamInterface<Transition> {};

TEST_P(PauseTable, MovesAndCountsEpochs) {
    const Transition& t = GetParam();
    set_escort(t.escort);
    start_at(t.manual, t.game);
    uint64_t before = state->pause_epoch;
    for (Step s : t.steps) run(s);
    EXPECT_EQ(now().manual, t.to_manual);
    EXPECT_EQ(now().game, t.to_game);
    EXPECT_EQ(state->pause_epoch - before, t.epoch_delta);
    EXPECT_EQ(state->pause_epoch % 2 == 1, t.to_manual || t.to_game);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PauseTable,
    ::testing::Values(
        Transition{"off_manual_on", false, false, true, {kManualOn}, true, false, 1},
        Transition{"off_game_report", false, false, true, {kGame}, false, true, 1},
        Transition{"off_game_report_escort_off", false, false, false, {kGame}, false, false, 0},
        Transition{"off_no_game_or_unknown", false, false, true, {kNoGameReport, kUnknownReport}, false, false, 0},
        Transition{"manual_off", true, false, true, {kManualOff}, false, false, 1},
        Transition{"manual_resume", true, false, true, {kResume}, false, false, 1},
        Transition{"manual_then_game", true, false, true, {kGame}, true, true, 0},
        Transition{"game_one_no_game_keeps", false, true, true, {kNoGameReport}, false, true, 0},
        Transition{"game_second_no_game_ends", false, true, true, {kNoGameReport, kNoGameReport}, false, false, 1},
        Transition{"game_unknown_restarts_count", false, true, true,
                   {kNoGameReport, kUnknownReport, kNoGameReport}, false, true, 0},
        Transition{"game_running_restarts_count", false, true, true,
                   {kNoGameReport, kGame, kNoGameReport, kNoGameReport}, false, false, 1},
        Transition{"game_report_escort_off", false, true, false, {kUnknownReport}, false, false, 1},
        Transition{"game_manual_on", false, true, true, {kManualOn}, true, true, 0},
        Transition{"game_resume", false, true, true, {kResume}, false, true, 0},
        Transition{"both_manual_off", true, true, true, {kManualOff}, false, true, 0},
        Transition{"both_resume", true, true, true, {kResume}, false, true, 0},
        Transition{"both_game_ends", true, true, true, {kNoGameReport, kNoGameReport}, true, false, 0},
        Transition{"both_escort_off", true, true, false, {kGame}, true, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PauseTest, PausingTellsEveryoneInOrder) {
    state->privacy_active = true;
    run(kManualOn);
    EXPECT_EQ(app.calls, (std::vector<std::string>{
                             "obs gate privacy=true", "hide-seek PauseChanged", "music refresh",
                             "handover interrupt", "emit referral-hidden null", "emit desktop-hidden true",
                             "hide main", "close hide windows", "fish wake", "hide-seek VisibilityChanged",
                             "tray rebuild"}));
}

TEST_F(PauseTest, ResumingShowsTheCatAgain) {
    run(kManualOn);
    app.calls.clear();
    run(kResume);
    EXPECT_EQ(app.calls,
              (std::vector<std::string>{"hide-seek PauseChanged", "music refresh", "show main",
                                        "emit desktop-hidden false", "fish wake", "hide-seek VisibilityChanged",
                                        "tray rebuild"}));
    // Ending the manual pause through mode 0 does not recall hide-and-seek.
    run(kManualOn);
    app.calls.clear();
    run(kManualOff);
    EXPECT_EQ(app.calls.front(), "music refresh");
}

TEST_F(PauseTest, ResumeUnderAGamePauseClearsTheUserHideButStaysHidden) {
    start_at(false, true);
    state->hidden_by_user = true;
    run(kResume);
    EXPECT_FALSE(state->hidden_by_user);
    EXPECT_TRUE(cat_hidden(*state));
    EXPECT_EQ(app.calls, (std::vector<std::string>{"hide-seek PauseChanged", "music refresh", "handover interrupt",
                                                   "emit referral-hidden null", "emit desktop-hidden true",
                                                   "hide main", "close hide windows", "fish wake",
                                                   "hide-seek VisibilityChanged", "tray rebuild"}));
}

TEST_F(PauseTest, TurningTheEscortOffReleasesAGamePauseAtOnce) {
    run(kGame);
    ASSERT_TRUE(cat_hidden(*state));
    set_escort(false);
    set_game_pause(app, *state, kGameUnknown);
    EXPECT_FALSE(now().game);
    EXPECT_FALSE(cat_hidden(*state));
}

TEST_F(PauseTest, ResumingUnderAFullScreenProgramKeepsTheCatHidden) {
    run(kManualOn);
    app.fullscreen_covers = true;
    run(kManualOff);
    EXPECT_TRUE(state->fullscreen_hidden);
    EXPECT_TRUE(cat_hidden(*state));
    // Without the setting the covering program does not count.
    state->shared_settings->write()->hideFullscreen = false;
    run(kManualOn);
    run(kManualOff);
    EXPECT_FALSE(state->fullscreen_hidden);
}

TEST_F(PauseTest, NothingChangesWhileShuttingDownOrWithoutAChange) {
    state->shutting_down = true;
    run(kManualOn);
    EXPECT_FALSE(now().manual);
    EXPECT_TRUE(app.calls.empty());
    state->shutting_down = false;
    run(kManualOff);  // already off
    EXPECT_TRUE(app.calls.empty());
    EXPECT_EQ(state->pause_epoch, 0u);
}

TEST_F(PauseTest, WithoutTheMainWindowTheStateStillChanges) {
    app.main_exists = false;
    run(kManualOn);
    EXPECT_TRUE(now().manual);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"obs gate privacy=false", "hide-seek PauseChanged", "tray rebuild"}));
}

TEST_F(PauseTest, GamePauseTaskRunsTheReport) {
    GamePauseTask task{&app, state, kGameRunning};
    task();
    EXPECT_TRUE(now().game);
}

TEST_F(PauseTest, FullScreenChangeTaskAppliesAndRebuilds) {
    state->fullscreen_hidden = true;
    fullscreen_change_task(app);
    EXPECT_EQ(app.calls.back(), "tray rebuild");
    EXPECT_NE(std::find(app.calls.begin(), app.calls.end(), "hide main"), app.calls.end());
    app.calls.clear();
    app.main_exists = false;
    fullscreen_change_task(app);
    EXPECT_TRUE(app.calls.empty());
}

TEST(CatHidden, EachReasonCountsButHidingAwayDoesNot) {
    auto state = testing::make_state();
    EXPECT_FALSE(cat_hidden(*state));
    state->hiding_away = true;
    EXPECT_FALSE(cat_hidden(*state));
    for (std::atomic<bool>* flag : {&state->obs_only_active, &state->hidden_by_user, &state->fullscreen_hidden}) {
        *flag = true;
        EXPECT_TRUE(cat_hidden(*state));
        *flag = false;
    }
    state->pause_epoch = 3;
    EXPECT_TRUE(cat_hidden(*state));
}

TEST(CursorAndIdle, NothingWhilePausedOrShuttingDown) {
    auto state = testing::make_state();
    FakeSystem system;
    EXPECT_EQ(cursor_position(*state, system), (PhysicalPoint{10, 20}));
    EXPECT_EQ(idle_seconds(*state, system), std::chrono::milliseconds(0));
    state->pause_epoch = 1;
    EXPECT_FALSE(cursor_position(*state, system));
    EXPECT_FALSE(idle_seconds(*state, system));
    state->pause_epoch = 2;
    state->shutting_down = true;
    EXPECT_FALSE(cursor_position(*state, system));
    EXPECT_FALSE(idle_seconds(*state, system));
    state->shutting_down = false;
    system.cursor.reset();
    EXPECT_FALSE(cursor_position(*state, system));
}

}  // namespace
}  // namespace zephlin
