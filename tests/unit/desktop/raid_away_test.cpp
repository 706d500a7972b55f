// Raids: the profile written every pass, the away command followed with its caps, the window
// brought back through the hidden-state rule, and reports announced once.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "app/fake_app.h"
#include "app/pause_state.h"
#include "base/utf8.h"
#include "desktop/raid_away.h"
#include "support/test_support.h"

namespace zephlin {
namespace {

using namespace std::chrono_literals;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

constexpr uint64_t kNow = 1'700'000'000'000;
constexpr uint64_t kMinute = 60'000;

class RaidAwayTest : public ::testing::Test {
protected:
    RaidAwayTest() {
        app.state = state;
        std::filesystem::create_directories(sync);
    }
    RaidAwayLinks links() {
        return RaidAwayLinks{
            .state = *state,
            .clock = clock,
            .sync_folder = [this] { return sync; },
            .pid = 4242,
            .hide_cat = [this] { app.hide_main_window(); },
            .restore_cat = [this] { apply_hidden_state(app, *state); },
            .emit_report = [this](const std::string& payload) { reports.push_back(payload); },
        };
    }
    uint64_t now() const {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            const_cast<FakeClock&>(clock).wall_now().time_since_epoch()).count());
    }
    void away(bool active, uint64_t started, uint64_t ends, std::optional<std::string> report = std::nullopt,
              std::string id = "r1", int v = 1) {
        RecordWriter w;
        w.add("v", v).add("active", active).add("raidId", id).add("targetName", "reef").add("startedAt", started)
            .add("endsAt", ends).add("lastReport", report);
        write_text(sync / "cat-away.json", w.finish());
    }
    // "hide" / "show" as the window saw them, with the rest of the calls left out.
    std::vector<std::string> window_calls() {
        std::vector<std::string> out;
        for (const auto& c : app.calls)
            if (c == "hide main" || c == "show main") out.push_back(c);
        app.calls.clear();
        return out;
    }

    TempFolder dir;
    std::filesystem::path sync = dir.path() / "Zephlin" / "sync";
    FakeClock clock{std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow))};
    std::shared_ptr<AppState> state = testing::make_state();
    testing::FakeApp app;
    std::vector<std::string> reports;
};

TEST_F(RaidAwayTest, ARaidHidesTheCatForItsSpanAndNoLonger) {
    // Started ten minutes ago, planned for an hour: six more minutes of the 16-minute cap.
    away(true, kNow - 10 * kMinute, kNow + 60 * kMinute);
    int passes = 0;
    bool shown_at_six_minutes = false;
    clock.on_sleep([&](auto) {
        ++passes;
        if (passes == 239) {
            EXPECT_EQ(window_calls(), std::vector<std::string>{"hide main"}) << "5 min 58.5 s";
        }
        if (passes == 241) {
            shown_at_six_minutes = window_calls() == std::vector<std::string>{"show main"};
            state->shutting_down = true;
        }
    });
    RaidAway(links()).run();
    EXPECT_TRUE(shown_at_six_minutes);
}

TEST_F(RaidAwayTest, ACatHiddenByTheUserDuringARaidStaysHidden) {
    away(true, kNow, kNow + 10'000);
    RaidAway raid(links());
    raid.pass();
    EXPECT_EQ(window_calls(), std::vector<std::string>{"hide main"});
    state->hidden_by_user = true;
    clock.advance(10s);
    raid.pass();
    EXPECT_EQ(window_calls(), std::vector<std::string>{"hide main"}) << "the hidden-state rule, not a plain show";
    EXPECT_FALSE(raid.hidden_by_raid());
}

TEST_F(RaidAwayTest, WhenARaidIsInEffect) {
    struct Case {
        const char* name;
        bool active;
        int64_t started, ends;  // relative to now
        bool hidden;
    };
    const std::vector<Case> cases = {
        {"under way", true, -1000, 60'000, true},
        {"not active", false, -1000, 60'000, false},
        {"ended", true, -60'000, -1, false},
        {"ends now", true, -60'000, 0, false},
        {"past the cap", true, -int64_t(kRaidCapMs), 60'000, false},
        {"starts in a second", true, 1000, 60'000, true},
        {"starts in a minute", true, 60'000, 120'000, true},
        {"years ahead (until the cap from first sight)", true, 100'000'000'000, 200'000'000'000, true},
    };
    for (const auto& c : cases) {
        away(c.active, uint64_t(int64_t(kNow) + c.started), uint64_t(int64_t(kNow) + c.ends));
        RaidAway raid(links());
        raid.pass();
        EXPECT_EQ(raid.hidden_by_raid(), c.hidden) << c.name;
        app.calls.clear();
    }
    // The largest start saturates instead of wrapping to an end long past.
    away(true, UINT64_MAX, UINT64_MAX);
    RaidAway raid(links());
    raid.pass();
    EXPECT_TRUE(raid.hidden_by_raid());
}

// Which command is a new raid: its times decide, never its id; one command seen for
// longer than the cap ends at the cap, whatever its times say.
TEST_F(RaidAwayTest, NewTimesMakeANewRaidAndOneCommandEndsAtTheCap) {
    struct Step {
        int64_t wait_ms;            // clock advanced before the pass
        const char* id;
        int64_t started, ends;      // relative to the pass's now; kKeep: as in the step before
        bool hidden;
    };
    constexpr int64_t kKeep = INT64_MIN;
    constexpr int64_t kYear = 365LL * 24 * 60 * kMinute;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"same id with new times",
         {{0, "daily", 0, 60'000, true},
          {61'000, "daily", kKeep, kKeep, false},
          {16 * int64_t(kMinute), "daily", 0, 60'000, true},
          {30'000, "daily", kKeep, kKeep, true},
          {31'000, "daily", kKeep, kKeep, false}}},
        {"same command seen 17 minutes",
         {{0, "long", 0, 120 * int64_t(kMinute), true},
          {15 * int64_t(kMinute), "long", kKeep, kKeep, true},
          {2 * int64_t(kMinute), "long", kKeep, kKeep, false}}},
        {"future start: capped from first sight, whatever the id",
         {{0, "far", kYear, kYear + 60 * int64_t(kMinute), true},
          {17 * int64_t(kMinute), "far", kKeep, kKeep, false},
          {1500, "far-2", kKeep, kKeep, false},
          {1500, "far-2", 0, 60'000, true}}},
    };
    for (const auto& c : cases) {
        RaidAway raid(links());
        uint64_t started = 0, ends = 0;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            clock.advance(std::chrono::milliseconds(step.wait_ms));
            if (step.started != kKeep) started = uint64_t(int64_t(now()) + step.started);
            if (step.ends != kKeep) ends = uint64_t(int64_t(now()) + step.ends);
            away(true, started, ends, std::nullopt, step.id);
            raid.pass();
            EXPECT_EQ(raid.hidden_by_raid(), step.hidden) << c.name << ", step " << i;
        }
        app.calls.clear();
    }
}

TEST_F(RaidAwayTest, DeletingTheAwayFileEndsTheRaid) {
    away(true, kNow, kNow + 60 * kMinute);
    RaidAway raid(links());
    raid.pass();
    std::filesystem::remove(sync / "cat-away.json");
    raid.pass();
    EXPECT_EQ(window_calls(), (std::vector<std::string>{"hide main", "show main"}));
    // An unreadable file counts as no command too.
    away(true, kNow, kNow + 60 * kMinute);
    raid.pass();
    write_text(sync / "cat-away.json", std::string(5000, '{'));
    raid.pass();
    EXPECT_EQ(window_calls(), (std::vector<std::string>{"hide main", "show main"}));
}

TEST_F(RaidAwayTest, ReportsAreAnnouncedOnceAndOnlyAfterTheRaid) {
    RaidAway raid(links());
    const uint64_t past = kNow - 1000;
    auto pass_with = [&](std::optional<std::string> report, bool active = false, int v = 1) {
        away(active, past, active ? kNow + 60 * kMinute : past + 1, report, "r1", v);
        raid.pass();
    };
    pass_with("  three shrimp ");
    pass_with("  three shrimp ");
    pass_with("   \t");
    pass_with(std::nullopt);
    pass_with("a \"pebble\"", false, 2);  // another version: ignored whole
    pass_with("a \"pebble\"", true);     // during a raid: later
    EXPECT_EQ(reports, std::vector<std::string>{R"("  three shrimp ")"});
    pass_with("a \"pebble\"");
    pass_with("a \"pebble\"");
    EXPECT_EQ(reports, (std::vector<std::string>{R"("  three shrimp ")", R"("a \"pebble\"")"}));
}

// A long report is no reason to cancel a raid: the away file is read far past the fish
// files' 4096 bytes. Only a file past 1 MiB is ignored, and said so in the log once.
TEST_F(RaidAwayTest, ALongReportStillHidesTheCatAndIsShownAfterTheRaid) {
    std::vector<std::string> log;
    RaidAwayLinks with_log = links();
    with_log.log = [&](const std::string& line) { log.push_back(line); };
    RaidAway raid(with_log);
    std::string report(64 * 1024, 'x');
    report.replace(0, 12, "three shrimp");

    away(true, kNow, kNow + 10'000, report);
    raid.pass();
    EXPECT_EQ(window_calls(), std::vector<std::string>{"hide main"});
    clock.advance(10s);
    raid.pass();
    EXPECT_EQ(window_calls(), std::vector<std::string>{"show main"});
    // The pages get the report's first 4096 bytes, ended with an ellipsis.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "\"" + report.substr(0, kRaidReportShownLimit) + "\u2026\"");
    EXPECT_TRUE(log.empty());
    // A report that differs only past the cut is still a new report.
    report.back() = 'z';
    away(false, now() - 2, now() - 1, report);
    raid.pass();
    raid.pass();
    EXPECT_EQ(reports.size(), 2u);

    // Past 1 MiB: no raid, no report, one line in the log however many passes see it.
    const std::string huge_report(kCatAwayFileLimit, 'y');
    away(true, now(), now() + 60'000, huge_report);
    raid.pass();
    raid.pass();
    away(false, now() - 2, now() - 1, huge_report);
    raid.pass();
    EXPECT_TRUE(window_calls().empty());
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_EQ(log, std::vector<std::string>{"raid away: cat-away.json is larger than 1048576 bytes and is ignored"});
}

// A long report is cut before the limit at the start of a whole character as the reader
// sees it (a grapheme cluster), never inside a UTF-8 sequence, an accent or an emoji sequence.
TEST(ShownReport, CutsAtAWholeCharacter) {
    const std::size_t kLimit = kRaidReportShownLimit;
    const std::string a = "a";
    auto as = [](std::size_t n) { return std::string(n, 'a'); };
    const std::string fish = "\xF0\x9F\x90\x9F";                                    // U+1F41F, 4 bytes
    const std::string acute_e = "e\xCC\x81";                                        // e + U+0301
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 18 bytes
    const std::string flag = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";                  // two regional indicators
    std::string zalgo = "e";
    for (int i = 0; i < 3000; ++i) zalgo += "\xCC\x81";
    struct Case {
        const char* name;
        std::string report;
        std::optional<std::size_t> kept;  // bytes kept before the ellipsis; none: unchanged
    };
    const std::vector<Case> cases = {
        {"short", "three shrimp", std::nullopt},
        {"exactly at the limit", as(kLimit), std::nullopt},
        {"one byte past it", as(kLimit + 1), kLimit},
        {"an emoji across the limit", as(kLimit - 2) + fish + a, kLimit - 2},
        {"an emoji ending at the limit", as(kLimit - 4) + fish + a, kLimit},
        {"an accent across the limit", as(kLimit - 1) + acute_e + a, kLimit - 1},
        {"a family sequence across the limit", as(kLimit - 10) + family + a, kLimit - 10},
        {"a flag whose second half starts before the limit", as(kLimit - 7) + flag + a, kLimit - 7},
        {"one cluster longer than the limit: cut at a character", zalgo + a, kLimit - 1},
    };
    for (const auto& c : cases) {
        const std::string shown = shown_report(c.report);
        if (!c.kept) {
            EXPECT_EQ(shown, c.report) << c.name;
            continue;
        }
        // Compared by size and parts: a failure would print 4 KiB of text otherwise.
        const std::string_view ellipsis = "\u2026";
        EXPECT_EQ(shown.size(), *c.kept + ellipsis.size()) << c.name;
        EXPECT_TRUE(shown.starts_with(c.report.substr(0, *c.kept)) && shown.ends_with(ellipsis)) << c.name;
        EXPECT_TRUE(is_valid_utf8(shown)) << c.name;
    }
}

TEST_F(RaidAwayTest, ProfileSaysWhoTheCatIs) {
    struct Case {
        const char* name;
        std::optional<std::string> cat_name;
        std::optional<std::string> skin;
        uint64_t preset;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"defaults", std::nullopt, std::nullopt, 4,
         R"({"v":1,"ts":1700000000000,"pid":4242,"name":"Zephlin","skinId":"preset_4","accessories":[]})"},
        {"named, custom skin", "Mochi", "ws_abc", 2,
         R"({"v":1,"ts":1700000000000,"pid":4242,"name":"Mochi","skinId":"ws_abc","accessories":[]})"},
    };
    for (const auto& c : cases) {
        {
            auto settings = state->shared_settings->write();
            settings->catName = c.cat_name;
            settings->activeSkin = c.skin;
            settings->preset = c.preset;
        }
        RaidAway(links()).pass();
        EXPECT_EQ(read_text(sync / "cat-profile.json"), c.expected) << c.name;
        EXPECT_FALSE(std::filesystem::exists(sync / ("cat-profile.json." + std::to_string(getpid()) + ".tmp"))) << c.name;
    }
    // No sync folder: nothing written, nothing read, no failure.
    RaidAwayLinks none = links();
    none.sync_folder = [] { return std::filesystem::path(); };
    RaidAway(none).pass();
}

}  // namespace
}  // namespace zephlin
