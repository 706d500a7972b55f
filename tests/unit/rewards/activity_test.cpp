#include "rewards/activity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cerrno>
#include <fstream>
#include <functional>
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
        // One rule for both forms: the array form repeats nothing either.
        {R"([{"3":{"keys":1,"meters":0.0},"3":{"keys":2,"meters":0.0}},{"keys":0,"meters":0.0},)"
         R"({"keys":0,"meters":0.0},0,null,0,0])", false},
        {R"([{},{"keys":0,"meters":0.0},{"keys":0,"meters":0.0},0,{"seq":1,"seq":2,"keys":1,"meters":0.0,"seconds":1},2,0])",
         false},
        {R"([{},{"keys":1,"keys":2,"meters":0.0},{"keys":0,"meters":0.0},0,null,0,0])", false},
        {R"([{},{"keys":0,"meters":0.0,"note":1,"note":2},{"keys":0,"meters":0.0},0,null,0,0])", true},
        // Day keys only in the writer's form.
        {R"({"days":{"007":{"keys":1,"meters":0.0}}})", false},
        {R"({"days":{"-0":{"keys":1,"meters":0.0}}})", false},
        {R"({"days":{"-07":{"keys":1,"meters":0.0}}})", false},
        {R"({"days":{"0":{"keys":1,"meters":0.0}}})", true},
        // Metres are finite and not negative, wherever they are.
        {R"({"all":{"keys":1,"meters":-0.5}})", false},
        {R"({"days":{"1":{"keys":1,"meters":-1}}})", false},
        {R"({"pending":{"seq":1,"keys":1,"meters":-2.0,"seconds":1}})", false},
        {R"([{},{"keys":0,"meters":-1.0},{"keys":0,"meters":0.0},0,null,0,0])", false},
        {R"({"all":{"keys":1,"meters":1e999}})", false},
        {R"({"all":{"keys":1,"meters":1.7976931348623157e308}})", true, 1},
        {std::string("{\"all\":{\"keys\":1,\"meters\":0}}\0{}", 32), false},  // NUL trailer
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

TEST(ActivityLoad, OversizedFileIsDamageMovedAsideUnread) {
    TempFolder dir;
    auto path = dir.path() / "activity.json";
    write_text(path, "");
    fs::resize_file(path, kMaxActivityFileBytes + 1);  // sparse: never read
    std::vector<std::string> log;
    auto loaded = load_totals(path, {false, 0}, [&](std::string_view line) { log.emplace_back(line); });
    EXPECT_EQ(loaded.source, TotalsSource::damaged);
    EXPECT_FALSE(loaded.totals.keep_file);
    EXPECT_EQ(fs::file_size(dir.path() / "activity.json.corrupt"), kMaxActivityFileBytes + 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("larger than"), std::string::npos) << log[0];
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

    // A negative distance counts as nothing; huge ones saturate, so what is
    // written always reads back.
    Totals u;
    record_activity(u, 1, 0, -3.0, true);
    EXPECT_FALSE(u.dirty);
    const double huge = std::numeric_limits<double>::max();
    record_activity(u, 1, 0, huge, true);
    record_activity(u, 1, 0, huge, true);
    EXPECT_EQ(u.all.meters, huge);
    EXPECT_EQ(u.days[1].meters, huge);
    auto back = parse_totals(write_totals(u));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->all.meters, huge);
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

// A write that fails half-way (a full disk; here a file size limit, EFBIG)
// leaves no temporary file; a run of failures logs once.
TEST(ActivitySave, FailedSaveLeavesNoTemporaryFileAndLogsOncePerRunOfFailures) {
    TempFolder dir;
    auto path = dir.path() / "activity.json";
    write_text(path, kSampleJson);
    std::vector<std::string> log;
    auto logger = [&](std::string_view line) { log.emplace_back(line); };
    auto no_temporary_file = [&] {
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().ends_with(".tmp")) return false;
        return true;
    };
    Totals t = sample();
    t.dirty = true;
    {
        testing::FileSizeLimit full(16);
        for (int attempt = 0; attempt < 3; ++attempt) {  // three checkpoints on a full disk
            auto saved = save_totals(t, path, logger);
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error().code, EFBIG);
            EXPECT_TRUE(no_temporary_file());
            EXPECT_TRUE(t.dirty);
        }
    }
    EXPECT_EQ(read_text(path), kSampleJson);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("activity.json not saved"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("File too large"), std::string::npos) << log[0];

    record_activity(t, 20000, 1, 0.0, false);
    ASSERT_TRUE(save_totals(t, path, logger));
    EXPECT_EQ(parse_totals(read_text(path))->all.keys, 15u);
    t.dirty = true;
    {
        testing::FileSizeLimit full(16);
        EXPECT_FALSE(save_totals(t, path, logger));
    }
    EXPECT_EQ(log.size(), 2u);  // a new run of failures
}

// A link to a file (dotfiles in a repository) is read and saved through; a
// leftover or a planted link under the temporary name is skipped.
TEST(ActivitySave, SavesThroughALinkAndSkipsTakenTemporaryNames) {
    TempFolder dir;
    auto repo = dir.path() / "repo";
    fs::create_directory(repo);
    write_text(repo / "activity.json", kSampleJson);
    auto path = dir.path() / "activity.json";
    fs::create_symlink(repo / "activity.json", path);
    write_text(dir.path() / "outside", "untouched");
    fs::create_symlink(dir.path() / "outside", repo / "activity.tmp");

    auto loaded = load_totals(path, {false, 0}, [](std::string_view) {});
    ASSERT_EQ(loaded.source, TotalsSource::loaded);
    record_activity(loaded.totals, 20000, 1, 0.0, false);
    ASSERT_TRUE(save_totals(loaded.totals, path));
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(parse_totals(read_text(repo / "activity.json"))->all.keys, 15u);
    EXPECT_EQ(read_text(dir.path() / "outside"), "untouched");
    EXPECT_FALSE(fs::exists(repo / "activity.1.tmp"));
}

// A file held since start (unreadable, or damaged with nowhere to keep it) is
// saved over only once it can be read, merged, or kept aside.
TEST(ActivitySave, HeldFileIsSavedOnceItCanBeReadOrKeptAside) {
    const std::string damaged = R"({"all":{"keys":5,"meters":1.0},)";
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir, const fs::path& file)> make_held;  // before the start
        std::function<void(const fs::path& dir, const fs::path& file)> mend;       // during the run
        std::function<void(const fs::path& dir, const fs::path& file, const Totals&)> check;
    };
    const Case cases[] = {
        {"unreadable, then readable: the kept counts are added",
         [](const fs::path&, const fs::path& file) {
             fs::create_directory(file);  // read fails with EISDIR
         },
         [](const fs::path&, const fs::path& file) {
             fs::remove_all(file);
             write_text(file, kSampleJson);
         },
         [](const fs::path& dir, const fs::path& file, const Totals&) {
             auto saved = parse_totals(read_text(file));
             ASSERT_TRUE(saved);
             EXPECT_EQ(saved->days.at(20000), (Counts{10 + 4, 2.0 + 0.5}));
             EXPECT_EQ(saved->days.at(-1), (Counts{3, 0.5}));
             EXPECT_EQ(saved->all, (Counts{14 + 4, 2.5 + 0.5}));
             EXPECT_EQ(saved->sequence, 7u);
             EXPECT_FALSE(fs::exists(dir / "activity.json.corrupt"));
         }},
        {"damaged and the .corrupt copy refused, then the copy can be made",
         [&](const fs::path& dir, const fs::path& file) {
             write_text(file, damaged);
             fs::create_directories(dir / "activity.json.corrupt" / "occupied");
         },
         [](const fs::path& dir, const fs::path&) { fs::remove_all(dir / "activity.json.corrupt"); },
         [&](const fs::path& dir, const fs::path& file, const Totals&) {
             EXPECT_EQ(read_text(dir / "activity.json.corrupt"), damaged);
             EXPECT_EQ(parse_totals(read_text(file))->all, (Counts{4, 0.5}));
         }},
        {"a FIFO in its place (never waited on), then the file: the kept counts are added",
         [](const fs::path&, const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         [](const fs::path&, const fs::path& file) {
             fs::remove(file);
             write_text(file, kSampleJson);
         },
         [](const fs::path&, const fs::path& file, const Totals&) {
             EXPECT_EQ(parse_totals(read_text(file))->all, (Counts{14 + 4, 2.5 + 0.5}));
         }},
        {"unreadable, then gone: this run's counts take its place",
         [](const fs::path&, const fs::path& file) { fs::create_directory(file); },
         [](const fs::path&, const fs::path& file) { fs::remove_all(file); },
         [](const fs::path&, const fs::path& file, const Totals&) {
             EXPECT_EQ(parse_totals(read_text(file))->all, (Counts{4, 0.5}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        auto file = dir.path() / "activity.json";
        c.make_held(dir.path(), file);
        std::vector<std::string> log;
        auto logger = [&](std::string_view line) { log.emplace_back(line); };
        auto loaded = load_totals(file, {false, 0}, logger);
        ASSERT_TRUE(loaded.totals.keep_file);
        record_activity(loaded.totals, 20000, 4, 0.5, false);

        // Checkpoints while the file is held write nothing over it.
        const std::string before = fs::is_regular_file(file) ? read_text(file) : "";
        for (int checkpoint = 0; checkpoint < 2; ++checkpoint) EXPECT_FALSE(save_totals(loaded.totals, file, logger));
        EXPECT_EQ(fs::is_regular_file(file) ? read_text(file) : "", before);
        EXPECT_FALSE(fs::exists(dir.path() / "activity.tmp"));
        EXPECT_EQ(log.size(), 2u);  // the load's line and one for the failed saves

        c.mend(dir.path(), file);
        ASSERT_TRUE(save_totals(loaded.totals, file, logger));
        EXPECT_FALSE(loaded.totals.keep_file);
        EXPECT_FALSE(loaded.totals.dirty);
        c.check(dir.path(), file, loaded.totals);
        EXPECT_EQ(log.size(), 3u);  // what became of the held file
    }
}

TEST(ActivityMerge, KeptShareJoinsThisRunsOnlyInTheSameGeneration) {
    Totals kept = sample();  // generation 2, pending seq 7, sequence 7
    struct Case {
        const char* name;
        uint64_t run_generation;
        std::optional<Batch> run_pending;
        Counts unsent;
        uint64_t seconds;
        std::optional<Batch> pending;
        uint64_t sequence;
    };
    const Case cases[] = {
        {"same generation: unsent and seconds add, the kept batch stays pending", 2, std::nullopt,
         {4 + 1, 0.25 + 0.5}, 61 + 10, Batch{7, 5, 1.0, 30}, 7},
        {"a batch of this run: renumbered past the kept numbers; the kept batch goes back to unsent", 2,
         Batch{1, 2, 0.0, 5}, {4 + 1 + 5, 0.25 + 0.5 + 1.0}, 61 + 10 + 30, Batch{8, 2, 0.0, 5}, 8},
        {"another generation: the kept share is dropped", 3, std::nullopt, {1, 0.5}, 10, std::nullopt, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Totals run;
        run.generation = c.run_generation;
        run.unsent = {1, 0.5};
        run.seconds = 10;
        run.pending = c.run_pending;
        if (c.run_pending) run.sequence = c.run_pending->seq;
        merge_kept_totals(run, kept);
        EXPECT_EQ(run.unsent, c.unsent);
        EXPECT_EQ(run.seconds, c.seconds);
        EXPECT_EQ(run.pending, c.pending);
        EXPECT_EQ(run.sequence, c.sequence);
        EXPECT_EQ(run.all, kept.all);
        EXPECT_TRUE(run.dirty);
    }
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
