#include "app/app_state.h"

#include <thread>

#include <gtest/gtest.h>

#include "fake_app.h"

namespace zephlin {
namespace {

TEST(AppState, StartsWithTheDocumentedValues) {
    Settings s = default_settings();
    s.mysteryBox.nextMilestone = 3500;
    s.catName = "Tom";
    auto state = testing::make_state(s);
    EXPECT_EQ(state->next_box_at, 3500u);
    EXPECT_EQ(state->shared_settings->snapshot().catName, "Tom");
    EXPECT_EQ(state->pause_epoch, 0u);
    EXPECT_EQ(state->pause_state.copy(), PauseState{});
    EXPECT_FALSE(state->placement_guard.lock()->program_move.has_value());
    EXPECT_FALSE(state->obs_server.lock()->get());
    EXPECT_TRUE(state->leaderboard_tx);
}

TEST(AppState, OnlyOneThreadStartsTheShutdown) {
    auto state = testing::make_state();
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (!state->shutting_down.exchange(true)) ++winners;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners, 1);
}

TEST(AppState, LookedUpThroughTheHandle) {
    testing::FakeApp app;
    app.state = testing::make_state();
    EXPECT_EQ(&app_state(app), app.state.get());
}

TEST(AppStateDeathTest, RequestedBeforeRegistrationStopsTheProgram) {
    testing::FakeApp app;
    EXPECT_DEATH(app_state(app), "state requested before it was registered with the shell: zephlin::AppState");
}

TEST(SharedSettings, TryReadNeverWaits) {
    auto state = testing::make_state();
    auto held = state->shared_settings->write();
    std::optional<bool> got;
    std::thread([&] { got = state->shared_settings->try_read().has_value(); }).join();
    EXPECT_EQ(got, false);
}

}  // namespace
}  // namespace zephlin
