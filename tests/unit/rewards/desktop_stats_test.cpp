#include "rewards/desktop_stats.h"

#include <gtest/gtest.h>

#include "app/fake_app.h"
#include "rewards/activity.h"

namespace zephlin {
namespace {

struct Stats {
    std::shared_ptr<AppState> state = testing::make_state();
    int saves = 0;
    bool fail_saves = false;
    struct Counter : RandomSource {
        bool fail = false;
        int fill(std::span<uint8_t> out) override {
            if (fail) return 5;
            for (auto& b : out) b = 0xab;
            return 0;
        }
    } random;

    Stats() {
        auto totals = std::make_shared<Totals>();
        // Day 20000 is a Friday: its week began on day 19996, a Monday.
        totals->days = {{19990, {100, 1.0}}, {19997, {20, 2.5}}, {20000, {7, 0.25}}};
        totals->all = {5000, 321.125};
        totals->unsent = {40, 3.0};
        totals->pending = Batch{1, 2, 3.0, 4};
        totals->generation = 1;
        *state->activity_totals.lock() = totals;
    }
    LeaderboardChoice choice() {
        return LeaderboardChoice{
            .save = [this](const Settings&) -> std::expected<void, std::string> {
                ++saves;
                if (fail_saves) return std::unexpected(std::string("disk full"));
                return {};
            },
            .random = random,
        };
    }
    Settings live() { return state->shared_settings->snapshot(); }
    Totals totals() { return **state->activity_totals.lock(); }
};

TEST(StatsWindow, ViewHoldsTheThreePeriodsTheNameAndTheChoice) {
    Stats f;
    f.state->shared_settings->write()->catName = "<b>Mochi</b>";
    EXPECT_EQ(my_stats("stats", *f.state, "zh-TW", 20000),
              R"({"lang":"zh-TW","counts":[{"keys":7,"meters":0.25},{"keys":27,"meters":2.75},)"
              R"({"keys":5000,"meters":321.125}],"catName":"<b>Mochi</b>","sharing":false})");
    for (const char* window : {"main", "settings", "invite", ""})
        EXPECT_EQ(my_stats(window, *f.state, "en", 20000), std::nullopt);
}

TEST(StatsWindow, JoiningNeedsACatNameAndIsRecordedOnce) {
    Stats f;
    EXPECT_FALSE(set_leaderboard("stats", *f.state, true, f.choice()));  // no cat name
    EXPECT_EQ(f.saves, 0);

    f.state->shared_settings->write()->catName = "Mochi";
    ASSERT_TRUE(set_leaderboard("stats", *f.state, true, f.choice()));
    Settings s = f.live();
    EXPECT_EQ(s.leaderboardName, "Mochi");
    EXPECT_EQ(s.installId, "abababababababababababababababab");
    EXPECT_EQ(s.leaderboardGeneration, 1u);
    EXPECT_EQ(s.leaderboardConsentBase, "https://example.invalid");
    EXPECT_TRUE(f.state->leaderboard_submit_now.load());
    // The totals already belong to generation 1: nothing is dropped.
    EXPECT_EQ(f.totals().unsent, (Counts{40, 3.0}));
    EXPECT_TRUE(f.totals().pending);

    // Joining again saves and resets nothing.
    ASSERT_TRUE(set_leaderboard("stats", *f.state, true, f.choice()));
    EXPECT_EQ(f.saves, 1);
    EXPECT_EQ(f.live().leaderboardGeneration, 1u);
}

TEST(StatsWindow, LeavingDropsTheUnsentShareAndKeepsTheInstallId) {
    Stats f;
    {
        auto s = f.state->shared_settings->write();
        s->catName = "Mochi";
        s->leaderboardName = "Mochi";
        s->leaderboardConsentBase = "https://example.invalid";
        s->installId = "0123456789abcdef0123456789abcdef";
        s->leaderboardGeneration = 1;
    }
    ASSERT_TRUE(set_leaderboard("stats", *f.state, false, f.choice()));
    Settings s = f.live();
    EXPECT_EQ(s.leaderboardName, std::nullopt);
    EXPECT_EQ(s.leaderboardConsentBase, std::nullopt);
    EXPECT_EQ(s.installId, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(s.leaderboardGeneration, 2u);
    EXPECT_FALSE(f.state->leaderboard_submit_now.load());
    Totals t = f.totals();
    EXPECT_EQ(t.unsent, Counts{});
    EXPECT_FALSE(t.pending);
    EXPECT_EQ(t.generation, 2u);
    EXPECT_EQ(t.all.keys, 5000u);  // the user's own counts stay
}

TEST(StatsWindow, RefusalsLeaveEverythingAsItWas) {
    struct Case {
        const char* name;
        const char* window;
        bool fail_save;
        bool fail_random;
    };
    const Case cases[] = {
        {"another window", "main", false, false},
        {"a failed save", "stats", true, false},
        {"no install id", "stats", false, true},
    };
    for (const Case& c : cases) {
        Stats f;
        f.state->shared_settings->write()->catName = "Mochi";
        f.fail_saves = c.fail_save;
        f.random.fail = c.fail_random;
        EXPECT_FALSE(set_leaderboard(c.window, *f.state, true, f.choice())) << c.name;
        EXPECT_EQ(f.live().leaderboardName, std::nullopt) << c.name;
        EXPECT_EQ(f.live().leaderboardGeneration, 0u) << c.name;
        EXPECT_EQ(f.totals().unsent, (Counts{40, 3.0})) << c.name;
        EXPECT_FALSE(f.state->leaderboard_submit_now.load()) << c.name;
    }
}

TEST(StatsWindow, LeaderboardPage) {
    EXPECT_EQ(leaderboard_url("https://service.zephlin.app", "zh-TW"),
              "https://service.zephlin.app/leaderboard.html?lang=zh-TW");
}

}  // namespace
}  // namespace zephlin
