#include "rewards/activity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "support/test_support.h"

namespace zephlin {
namespace {

using testing::TempFolder;
using testing::read_text;
using testing::write_text;

namespace fs = std::filesystem;

Totals sample() {
    Totals t;
    t.days[-1] = {3, 0.5};
    t.days[20000] = {10, 2.0};
    t.days[19999] = {1, 0.0};
    t.all = {14, 2.5};
    t.unsent = {4, 0.25};
    t.seconds = 61;
    t.pending = Batch{7, 5, 1.0, 30};
    t.sequence = 7;
    t.generation = 2;
    return t;
}

constexpr std::string_view kSampleJson =
    R"({"days":{"-1":{"keys":3,"meters":0.5},"19999":{"keys":1,"meters":0.0},"20000":{"keys":10,"meters":2.0}},)"
    R"("all":{"keys":14,"meters":2.5},"unsent":{"keys":4,"meters":0.25},"seconds":61,)"
    R"("pending":{"seq":7,"keys":5,"meters":1.0,"seconds":30},"sequence":7,"generation":2})";

TEST(ActivityFile, WritesCompactJsonInDeclarationOrderAndReadsItBack) {
    EXPECT_EQ(write_totals(sample()), kSampleJson);
    EXPECT_EQ(write_totals(Totals{}),
              R"({"days":{},"all":{"keys":0,"meters":0.0},"unsent":{"keys":0,"meters":0.0},"seconds":0,)"
              R"("pending":null,"sequence":0,"generation":0})");
    auto back = parse_totals(kSampleJson);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(write_totals(*back), kSampleJson);
}

TEST(ActivityFile, ReadingRules) {
    struct Case {
        std::string text;
        bool valid;
        uint64_t all_keys = 0;
    };
    const Case cases[] = {
        {"{}", true},
        {" {\"all\":{\"keys\":5,\"meters\":1},\"extra\":[1,2],\"extra\":3} \n", true, 5},
        {R"([{"3":{"keys":1,"meters":0.0}},{"keys":9,"meters":0.0},{"keys":0,"meters":0.0},0,null,0,0])", true, 9},
        {R"({"days":{"-2147483648":{"keys":1,"meters":0}}})", true},
        {R"({"pending":null})", true},
        {R"({"all":{"keys":5}})", false},                                  // "meters" missing
        {R"({"days":{"x1":{"keys":1,"meters":0.0}}})", false},              // not a day number
        {R"({"days":{"+1":{"keys":1,"meters":0.0}}})", false},
        {R"({"days":{"2147483648":{"keys":1,"meters":0.0}}})", false},     // beyond 32 bits
        {R"({"days":{"1":{"keys":1,"meters":0},"01":{"keys":1,"meters":0}}})", false},
        {R"({"seconds":1,"seconds":2})", false},                           // repeated member
        {R"({"all":{"keys":1,"keys":2,"meters":0}})", false},
        {R"({"all":{"keys":5.0,"meters":0}})", false},
        {R"({"sequence":-1})", false},
        {R"({"pending":{"seq":1,"keys":1,"meters":0.0}})", false},
        {R"({"days":null})", false},
        {R"({} x)", false},
        {R"([0,1])", false},
        {"", false},
        {"\xEF\xBB\xBF{}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto t = parse_totals(c.text);
        EXPECT_EQ(t.has_value(), c.valid) << (t ? "" : t.error().message);
        if (t) {
            EXPECT_EQ(t->all.keys, c.all_keys);
        }
    }
}

TEST(ActivityLoad, FreshStartAndConsentRules) {
    TempFolder dir;
    auto path = dir.path() / "activity.json";
    std::vector<std::string> log;
    auto sink = [&](std::string_view line) { log.emplace_back(line); };

    // No file: empty totals, marked for the first checkpoint to write.
    auto fresh = load_totals(path, {false, 3}, sink);
    EXPECT_EQ(fresh.source, TotalsSource::missing);
    EXPECT_TRUE(fresh.totals.dirty);
    EXPECT_EQ(fresh.totals.generation, 3u);
    EXPECT_FALSE(fs::exists(path));

    write_text(path, kSampleJson);
    // Joined with the same generation: everything kept, nothing to write.
    auto same = load_totals(path, {true, 2}, sink);
    EXPECT_EQ(same.source, TotalsSource::loaded);
    EXPECT_FALSE(same.totals.dirty);
    EXPECT_EQ(write_totals(same.totals), kSampleJson);

    // Another generation, or not joined: the unsent share goes, days, all and sequence stay.
    for (LeaderboardConsent consent : {LeaderboardConsent{true, 3}, LeaderboardConsent{false, 2}}) {
        auto reset = load_totals(path, consent, sink);
        EXPECT_TRUE(reset.totals.dirty);
        EXPECT_EQ(reset.totals.unsent, Counts{});
        EXPECT_EQ(reset.totals.seconds, 0u);
        EXPECT_FALSE(reset.totals.pending);
        EXPECT_EQ(reset.totals.generation, consent.generation);
        EXPECT_EQ(reset.totals.days, sample().days);
        EXPECT_EQ(reset.totals.all, sample().all);
        EXPECT_EQ(reset.totals.sequence, 7u);
    }
    EXPECT_TRUE(log.empty());
}

TEST(ActivityLoad, DamagedFileIsKeptAsideBeforeAnythingReplacesIt) {
    TempFolder dir;
    auto path = dir.path() / "activity.json";
    const std::string damaged = R"({"days":{"20000":{"keys":10,"meters":2.0}},"all":{"keys":99999)";
    write_text(path, damaged);
    std::vector<std::string> log;

    auto loaded = load_totals(path, {false, 0}, [&](std::string_view line) { log.emplace_back(line); });
    EXPECT_EQ(loaded.source, TotalsSource::damaged);
    EXPECT_EQ(read_text(dir.path() / "activity.json.corrupt"), damaged);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("activity.json.corrupt"), std::string::npos);

    // The next save starts over; the damaged content survives in the copy.
    record_activity(loaded.totals, 20001, 1, 0.0, false);
    ASSERT_TRUE(save_totals(loaded.totals, path));
    EXPECT_EQ(read_text(dir.path() / "activity.json.corrupt"), damaged);
    EXPECT_EQ(parse_totals(read_text(path))->all.keys, 1u);
}

TEST(ActivityLoad, UnreadableFileIsNeverOverwrittenInThatRun) {
    TempFolder dir;
    // A folder where the file should be: reading fails with an I/O error, not "not found".
    auto path = dir.path() / "activity.json";
    fs::create_directory(path);
    write_text(path / "inside", "precious");
    std::vector<std::string> log;

    auto loaded = load_totals(path, {false, 0}, [&](std::string_view line) { log.emplace_back(line); });
    EXPECT_EQ(loaded.source, TotalsSource::unreadable);
    EXPECT_TRUE(loaded.totals.keep_file);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_FALSE(fs::exists(dir.path() / "activity.json.corrupt"));

    record_activity(loaded.totals, 1, 5, 0.0, false);
    EXPECT_FALSE(save_totals(loaded.totals, path));
    EXPECT_TRUE(loaded.totals.dirty);
    EXPECT_EQ(read_text(path / "inside"), "precious");
    EXPECT_FALSE(fs::exists(dir.path() / "activity.tmp"));
}

TEST(ActivityCounting, RecordsDaysAllAndTheUnsentShareOnlyWhenJoined) {
    Totals t;
    record_activity(t, 5, 0, 0.0, true);
    EXPECT_FALSE(t.dirty);
    EXPECT_TRUE(t.days.empty());

    record_activity(t, 5, 3, 0.5, false);
    record_activity(t, 5, 2, 0.0, true);
    record_activity(t, 6, 0, 1.5, true);
    record_activity(t, 6, 1, std::numeric_limits<double>::quiet_NaN(), true);
    record_activity(t, 6, 0, std::numeric_limits<double>::infinity(), true);
    EXPECT_TRUE(t.dirty);
    EXPECT_EQ(t.days[5], (Counts{5, 0.5}));
    EXPECT_EQ(t.days[6], (Counts{1, 1.5}));
    EXPECT_EQ(t.all, (Counts{6, 2.0}));
    EXPECT_EQ(t.unsent, (Counts{3, 1.5}));
    EXPECT_TRUE(parse_totals(write_totals(t)));

    t.all.keys = std::numeric_limits<uint64_t>::max();
    record_activity(t, 6, 2, 0.0, false);
    EXPECT_EQ(t.all.keys, 1u);  // plain wrapping addition
}

TEST(ActivitySave, WritesThroughTheTmpSiblingOnlyWhenDirty) {
    TempFolder dir;
    auto path = dir.path() / "nested" / "activity.json";
    Totals t = sample();
    t.dirty = false;
    ASSERT_TRUE(save_totals(t, path));
    EXPECT_FALSE(fs::exists(path));

    t.dirty = true;
    ASSERT_TRUE(save_totals(t, path));
    EXPECT_FALSE(t.dirty);
    EXPECT_EQ(read_text(path), kSampleJson);
    EXPECT_FALSE(fs::exists(dir.path() / "nested" / "activity.tmp"));

    // A rename that cannot happen leaves the record dirty for the next try.
    TempFolder other;
    auto blocked = other.path() / "activity.json";
    fs::create_directories(blocked / "occupied");
    t.dirty = true;
    EXPECT_FALSE(save_totals(t, blocked));
    EXPECT_TRUE(t.dirty);
}

TEST(ActivityStats, WeekRunsFromMondayToToday) {
    Totals t;
    // Day 0 (1970-01-01) was a Thursday; day 4 a Monday, day 10 a Sunday.
    for (int32_t day = 2; day <= 12; ++day) t.days[day] = {uint64_t(day), 0.5};
    t.all = {999, 9.0};
    struct Case {
        int32_t today;
        uint64_t week_keys;
        double week_meters;
    };
    for (const Case& c : {Case{4, 4, 0.5}, Case{10, 4 + 5 + 6 + 7 + 8 + 9 + 10, 3.5}, Case{11, 11, 0.5},
                          Case{3, 2 + 3, 1.0}, Case{13, 11 + 12, 1.0}}) {
        SCOPED_TRACE(c.today);
        auto s = stats_summary(t, c.today);
        EXPECT_EQ(s.week.keys, c.week_keys);
        EXPECT_DOUBLE_EQ(s.week.meters, c.week_meters);
        EXPECT_EQ(s.today, t.days.count(c.today) ? t.days[c.today] : Counts{});
        EXPECT_EQ(s.all, t.all);
    }
    // Before 1970: day -1 is a Wednesday, its week began on day -3.
    Totals early;
    early.days[-4] = {1, 0.0};
    early.days[-3] = {2, 0.0};
    early.days[-1] = {4, 0.0};
    EXPECT_EQ(stats_summary(early, -1).week.keys, 6u);
}

}  // namespace
}  // namespace zephlin
