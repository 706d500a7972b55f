// The fish-tank exchange files: readers against hostile input, the writers' exact bytes, the
// replace-by-rename write, and the geometry and bout rules.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desktop/fish_exchange.h"
#include "platform/fake/fake_desktop_windows.h"
#include "support/test_support.h"

namespace zephlin {
namespace {

using testing::TempFolder;
using testing::write_text;

constexpr uint64_t kExchangeNow = 1'700'000'000'000;

const std::string kFish =
    R"({"v":1,"ts":1700000000000,"pid":4242,"attached":true,"tank":{"x":100,"y":50,"w":400,"h":300},)"
    R"("catSide":"left","state":"pecking","peckCount":2,"peckSeq":7,"glass":{"x":110,"y":250}})";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

Fish sample_fish() { return *parse_fish(kFish); }

TEST(FishExchangeReaders, FishRecordAcceptsOnlyTheExactShape) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"the sample", kFish, true},
        {"optional members null", replaced(kFish, R"("catSide":"left")", R"("catSide":null,"glassRect":null,"glance":null,"nearestB":null)"), true},
        {"unknown members ignored", replaced(kFish, R"("v":1,)", R"("v":1,"extra":[1,{"a":2}],)"), true},
        {"white space around", " \n" + kFish + "\t\n", true},
        {"version as text", replaced(kFish, R"("v":1)", R"("v":"1")"), false},
        {"version over 8 bits", replaced(kFish, R"("v":1)", R"("v":256)"), false},
        {"negative time", replaced(kFish, R"("ts":1700000000000)", R"("ts":-1)"), false},
        {"fractional pid", replaced(kFish, R"("pid":4242)", R"("pid":42.5)"), false},
        {"attached as number", replaced(kFish, R"("attached":true)", R"("attached":1)"), false},
        {"negative tank width", replaced(kFish, R"("w":400)", R"("w":-400)"), false},
        {"tank x past 32 bits", replaced(kFish, R"("x":100)", R"("x":2147483648)"), false},
        {"tank missing a member", replaced(kFish, R"(,"h":300)", ""), false},
        {"unknown state", replaced(kFish, R"("state":"pecking")", R"("state":"swimming")"), false},
        {"missing state", replaced(kFish, R"("state":"pecking",)", ""), false},
        {"unknown side", replaced(kFish, R"("catSide":"left")", R"("catSide":"top")"), false},
        {"glass point as array", replaced(kFish, R"({"x":110,"y":250})", "[110,250]"), false},
        {"nearestB as text", replaced(kFish, R"("peckSeq":7)", R"("peckSeq":7,"nearestB":"near")"), false},
        {"member given twice", replaced(kFish, R"("pid":4242,)", R"("pid":4242,"pid":1,)"), false},
        {"unknown member given twice", replaced(kFish, R"("v":1,)", R"("v":1,"x":1,"x":2,)"), false},
        {"member twice inside tank", replaced(kFish, R"("h":300)", R"("h":300,"h":1)"), false},
        {"trailing content", kFish + "{}", false},
        {"truncated", kFish.substr(0, kFish.size() / 2), false},
        {"an array", "[" + kFish + "]", false},
        {"binary", std::string("\x00\xff\xfe{", 4), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_fish(c.text).has_value(), c.ok) << c.name;
}

TEST(FishExchangeReaders, HeartbeatReadsOnlyTheFirstFourMembers) {
    // A record the full reader refuses may still show a living fish tank.
    const std::string odd_state = replaced(kFish, R"("state":"pecking")", R"("state":"swimming")");
    ASSERT_FALSE(parse_fish(odd_state));
    auto heartbeat = parse_heartbeat(odd_state);
    ASSERT_TRUE(heartbeat);
    EXPECT_TRUE(heartbeat_alive(*heartbeat, kExchangeNow));

    struct Case {
        const char* name;
        std::string text;
        uint64_t now;
        bool alive;
    };
    const std::vector<Case> cases = {
        {"fresh", kFish, kExchangeNow + 3000, true},
        {"stale", kFish, kExchangeNow + 3001, false},
        {"future", kFish, kExchangeNow - 1, false},
        {"pid 0", replaced(kFish, R"("pid":4242)", R"("pid":0)"), kExchangeNow, false},
        {"version 2", replaced(kFish, R"("v":1)", R"("v":2)"), kExchangeNow, false},
        {"empty tank", replaced(kFish, R"("h":300)", R"("h":0)"), kExchangeNow, false},
        {"tank missing", replaced(kFish, R"("tank":{"x":100,"y":50,"w":400,"h":300},)", ""), kExchangeNow, false},
    };
    for (const auto& c : cases) {
        auto h = parse_heartbeat(c.text);
        EXPECT_EQ(h && heartbeat_alive(*h, c.now), c.alive) << c.name;
    }
}

TEST(FishExchangeReaders, FreshnessWindowIsThreeSecondsAndNeverAhead) {
    struct Case {
        const char* name;
        int64_t now_offset;
        std::string from, to;
        bool fresh;
    };
    const std::vector<Case> cases = {
        {"same ms", 0, "", "", true},
        {"3000 ms old", 3000, "", "", true},
        {"3001 ms old", 3001, "", "", false},
        {"1 ms in the future", -1, "", "", false},
        {"far in the future", -int64_t(kExchangeNow), "", "", false},
        {"version 2", 0, R"("v":1)", R"("v":2)", false},
        {"tank without width", 0, R"("w":400)", R"("w":0)", false},
    };
    for (const auto& c : cases) {
        auto fish = parse_fish(c.from.empty() ? kFish : replaced(kFish, c.from, c.to));
        ASSERT_TRUE(fish) << c.name;
        EXPECT_EQ(fish_state_fresh(*fish, uint64_t(int64_t(kExchangeNow) + c.now_offset)), c.fresh) << c.name;
    }
}

TEST(FishExchangeReaders, FilesAreCappedAndMustBeRegular) {
    TempFolder dir;
    const auto path = dir.path() / "fish-glass.json";
    auto padded = [&](size_t size) { return kFish + std::string(size - kFish.size(), ' '); };

    write_text(path, padded(4096));
    EXPECT_TRUE(read_fish_state(path)) << "exactly 4096 bytes";
    write_text(path, padded(4097));
    EXPECT_FALSE(read_fish_state(path)) << "4097 bytes";
    EXPECT_FALSE(read_fish_state(dir.path() / "missing.json"));

    // A directory or a FIFO in place of the file reads as nothing, at once.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_FALSE(read_fish_state(path));
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(read_fish_state(path));
    EXPECT_FALSE(fish_heartbeat_alive(dir.path(), kExchangeNow));
    EXPECT_EQ(read_cat_event_seq(path), 0u);
    EXPECT_FALSE(read_cat_away(path));
}

TEST(FishExchangeReaders, CatEventSeq) {
    TempFolder dir;
    const auto path = dir.path() / "cat-event.json";
    const std::string tap = R"({"v":1,"ts":5,"seq":99,"event":"tap","at":{"x":1,"y":-2}})";
    struct Case {
        const char* name;
        std::string text;
        uint64_t seq;
    };
    const std::vector<Case> cases = {
        {"tap", tap, 99},
        {"swat with contactAt and an unknown member",
         R"({"v":1,"ts":5,"seq":18446744073709551615,"event":"swat","at":{"x":1,"y":2},"contactAt":5,"n":0})",
         18446744073709551615u},
        {"5000 bytes", tap + std::string(5000 - tap.size(), ' '), 0},
        {"unknown event", replaced(tap, "\"tap\"", "\"bite\""), 0},
        {"seq as text", replaced(tap, "99", "\"99\""), 0},
        {"seq given twice", replaced(tap, R"("seq":99)", R"("seq":99,"seq":100)"), 0},
        {"at missing", replaced(tap, R"(,"at":{"x":1,"y":-2})", ""), 0},
    };
    for (const auto& c : cases) {
        write_text(path, c.text);
        EXPECT_EQ(read_cat_event_seq(path), c.seq) << c.name;
    }
}

TEST(FishExchangeReaders, AwayCommand) {
    TempFolder dir;
    const auto path = dir.path() / "cat-away.json";
    const std::string away =
        R"({"v":1,"active":true,"raidId":"r1","targetName":"reef","startedAt":1,"endsAt":2,"lastReport":"ok"})";
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"full", away, true},
        {"report null", replaced(away, R"("ok")", "null"), true},
        {"report missing", replaced(away, R"(,"lastReport":"ok")", ""), true},
        {"version 2 is ignored whole", replaced(away, R"("v":1)", R"("v":2)"), false},
        {"raid id missing", replaced(away, R"("raidId":"r1",)", ""), false},
        {"active as text", replaced(away, "true", "\"true\""), false},
        {"endsAt negative", replaced(away, R"("endsAt":2)", R"("endsAt":-2)"), false},
        {"report as number", replaced(away, R"("ok")", "7"), false},
        {"duplicate active", replaced(away, R"("active":true)", R"("active":true,"active":false)"), false},
        // The report has no length limit of its own: the away file is held only to 1 MiB.
        {"report over 4096 bytes", replaced(away, R"("ok")", "\"" + std::string(4100, 'a') + "\""), true},
        {"exactly 1 MiB", away + std::string(kCatAwayFileLimit - away.size(), ' '), true},
    };
    for (const auto& c : cases) {
        write_text(path, c.text);
        auto command = read_cat_away(path);
        EXPECT_EQ(command.has_value(), c.ok) << c.name;
        if (!command) {
            EXPECT_EQ(command.error(), ExchangeReadError::unreadable) << c.name;
        }
    }
    write_text(path, away + std::string(kCatAwayFileLimit + 1 - away.size(), ' '));
    auto over = read_cat_away(path);
    ASSERT_FALSE(over) << "one byte over 1 MiB";
    EXPECT_EQ(over.error(), ExchangeReadError::too_large);
}

// A file can hold more than its size said when it was opened (it is being rewritten; files
// under /proc always say 0): the reader reads on to the end, and still only to its limit.
TEST(FishExchangeReaders, AFileLongerThanItsStatedSizeIsReadToTheEndOrToTheLimit) {
    std::ifstream in("/proc/self/maps");
    const std::string maps{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(maps.size(), kExchangeFileLimit) << "a process maps more than a page of text";
    ASSERT_LT(maps.size(), kCatAwayFileLimit);
    auto whole = read_exchange_file("/proc/self/maps", kCatAwayFileLimit);
    ASSERT_TRUE(whole);
    EXPECT_GT(whole->size(), kExchangeFileLimit);
    EXPECT_TRUE(whole->ends_with('\n'));
    auto capped = read_exchange_file("/proc/self/maps");
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error(), ExchangeReadError::too_large);
}

TEST(FishExchangeReaders, CatActionNames) {
    EXPECT_EQ(parse_cat_action("tap"), CatAction::tap);
    EXPECT_EQ(parse_cat_action("swat"), CatAction::swat);
    for (const char* bad : {"", "Tap", "tap ", "bite"}) EXPECT_FALSE(parse_cat_action(bad)) << bad;
}

TEST(FishExchangeWriters, ExactBytes) {
    Fish f = sample_fish();
    EXPECT_EQ(write_fish(f),
              R"({"v":1,"ts":1700000000000,"pid":4242,"attached":true,"tank":{"x":100,"y":50,"w":400,"h":300},)"
              R"("catSide":"left","state":"pecking","peckCount":2,"peckSeq":7,"glass":{"x":110,"y":250}})");
    f.cat_side.reset();
    f.glass.reset();
    f.glass_rect = PhysicalRect{1, 2, 3, 4};
    f.glance = PhysicalPoint{-5, 6};
    f.nearest_b = 0.25;
    f.state = FishState::fled;
    EXPECT_EQ(write_fish(f),
              R"({"v":1,"ts":1700000000000,"pid":4242,"attached":true,"tank":{"x":100,"y":50,"w":400,"h":300},)"
              R"("catSide":null,"glassRect":{"x":1,"y":2,"w":3,"h":4},"state":"fled","peckCount":2,"peckSeq":7,)"
              R"("glass":null,"glance":{"x":-5,"y":6},"nearestB":0.25})");
    EXPECT_EQ(parse_fish(write_fish(f)), f);

    EXPECT_EQ(write_cat_window_state({12, 34, {-10, 20, 396, 402}, 1.0, true, false}),
              R"({"v":1,"ts":12,"pid":34,"rect":{"x":-10,"y":20,"w":396,"h":402},"dpi":1.0,"visible":true})");
    EXPECT_EQ(write_cat_window_state({12, 34, {0, 0, 1, 1}, 1.25, false, true}),
              R"({"v":1,"ts":12,"pid":34,"rect":{"x":0,"y":0,"w":1,"h":1},"dpi":1.25,"visible":false,"peeking":true})");
    EXPECT_EQ(write_cat_event({1, 5, 6, CatAction::tap, {7, -8}, std::nullopt}),
              R"({"v":1,"ts":5,"seq":6,"event":"tap","at":{"x":7,"y":-8}})");
    EXPECT_EQ(write_cat_event({1, 5, 6, CatAction::swat, {7, 8}, 5}),
              R"({"v":1,"ts":5,"seq":6,"event":"swat","at":{"x":7,"y":8},"contactAt":5})");
    EXPECT_EQ(write_cat_profile({9, 10, "Mo \"the\" cat", "preset_4"}),
              R"({"v":1,"ts":9,"pid":10,"name":"Mo \"the\" cat","skinId":"preset_4","accessories":[]})");
}

struct RenameScript {
    std::vector<int> results;  // errno per attempt; 0 renames for real
    std::vector<int> waits;
    std::vector<std::filesystem::path> temps;
    ExchangeFileOps ops() {
        return {
            .rename = [this](const std::filesystem::path& from, const std::filesystem::path& to) {
                temps.push_back(from);
                int r = results.empty() ? 0 : results.front();
                if (!results.empty()) results.erase(results.begin());
                if (r == 0) std::filesystem::rename(from, to);
                return r;
            },
            .wait = [this](std::chrono::milliseconds ms) { waits.push_back(int(ms.count())); },
        };
    }
};

std::vector<std::string> folder_names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FishExchangeWriters, ReplaceByRenameRetriesOnlyWhileTheTargetIsHeld) {
    struct Case {
        const char* name;
        std::vector<int> results;
        bool ok;
        std::vector<int> waits;
    };
    const std::vector<Case> cases = {
        {"first attempt", {0}, true, {0}},
        {"held twice", {EACCES, EBUSY, 0}, true, {0, 2, 5}},
        {"held throughout", {EACCES, EACCES, EPERM, EBUSY, EACCES}, false, {0, 2, 5, 10, 15}},
        {"other error", {ENOENT}, false, {0}},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        const auto sync = dir.path() / "Zephlin" / "sync";
        std::filesystem::create_directories(sync);
        write_text(sync / "cat-event.json", "previous");
        RenameScript script{c.results, {}, {}};
        auto written = write_shared_file(sync, kCatEventFile, "{\"new\":1}", 1234, script.ops());
        EXPECT_EQ(written.has_value(), c.ok) << c.name;
        EXPECT_EQ(script.waits, c.waits) << c.name;
        // Never a temporary file left behind; the target is whole, old or new.
        EXPECT_EQ(folder_names(sync), std::vector<std::string>{"cat-event.json"}) << c.name;
        EXPECT_EQ(testing::read_text(sync / "cat-event.json"), c.ok ? "{\"new\":1}" : "previous") << c.name;
        ASSERT_FALSE(script.temps.empty());
        const std::string prefix = ".cat-" + std::to_string(getpid()) + "-1234-";
        EXPECT_EQ(script.temps.front().filename().string().rfind(prefix, 0), 0u) << script.temps.front();
    }
}

TEST(FishExchangeWriters, SharedFilesCreateTheFolderAndNumberTheirTemporaryNames) {
    TempFolder dir;
    const auto sync = dir.path() / "a" / "b";
    RenameScript first, second;
    ASSERT_TRUE(write_shared_file(sync, kCatWindowFile, "1", 7, first.ops()));
    ASSERT_TRUE(write_shared_file(sync, kCatEventFile, "2", 7, second.ops()));
    auto counter = [](const std::filesystem::path& temp) {
        std::string name = temp.filename().string();  // .cat-<pid>-7-<n>.tmp
        auto dash = name.rfind('-');
        return std::stoull(name.substr(dash + 1, name.size() - dash - 5));
    };
    EXPECT_EQ(counter(second.temps.at(0)), counter(first.temps.at(0)) + 1);
    EXPECT_EQ(testing::read_text(sync / "cat-window.json"), "1");
}

// Both ways of putting a finished file in place, on a real folder: the target holds the
// new bytes and nothing else is left, a reader that opened the old file still reads it
// whole, and a folder at the target's name stays where it is.
TEST(FishExchangeWriters, ReplacingLeavesTheOldFileOrTheNewOne) {
    struct Way {
        const char* name;
        int (*replace)(const std::filesystem::path&, const std::filesystem::path&);
    };
    for (const Way& way : {Way{"rename", replace_by_rename}, Way{"swap", replace_by_swap}}) {
        TempFolder dir;
        const auto target = dir.path() / "cat-window.json";
        const auto temp = dir.path() / ".cat-1-2-3.tmp";

        write_text(temp, "first");
        EXPECT_EQ(way.replace(temp, target), 0) << way.name << ": no target yet";
        EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"cat-window.json"}) << way.name;

        std::ifstream reader(target, std::ios::binary);
        write_text(temp, "second");
        EXPECT_EQ(way.replace(temp, target), 0) << way.name;
        EXPECT_EQ(testing::read_text(target), "second") << way.name;
        EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"cat-window.json"}) << way.name;
        std::string old((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
        EXPECT_EQ(old, "first") << way.name;

        std::filesystem::remove(target);
        std::filesystem::create_directory(target);
        write_text(target / "inside", "x");
        write_text(temp, "third");
        EXPECT_EQ(way.replace(temp, target), EISDIR) << way.name;
        EXPECT_TRUE(std::filesystem::is_directory(target)) << way.name;
        EXPECT_EQ(testing::read_text(target / "inside"), "x") << way.name;
        EXPECT_EQ(testing::read_text(temp), "third") << way.name;
    }
    // The writers that use the swap make a missing folder too.
    TempFolder dir;
    const auto sync = dir.path() / "Zephlin" / "sync";
    ASSERT_TRUE(write_profile_file(sync, "{\"p\":1}"));
    ASSERT_TRUE(write_profile_file(sync, "{\"p\":2}"));
    ASSERT_TRUE(write_shared_file(sync, kCatWindowFile, "{\"w\":1}", 1, frequent_exchange_file_ops()));
    ASSERT_TRUE(write_shared_file(sync, kCatWindowFile, "{\"w\":2}", 2, frequent_exchange_file_ops()));
    EXPECT_EQ(folder_names(sync), (std::vector<std::string>{"cat-profile.json", "cat-window.json"}));
    EXPECT_EQ(testing::read_text(sync / "cat-profile.json"), "{\"p\":2}");
    EXPECT_EQ(testing::read_text(sync / "cat-window.json"), "{\"w\":2}");
}

TEST(FishExchangeWriters, WritesNeverFollowLinksOrBlock) {
    TempFolder dir;
    const auto sync = dir.path();
    const auto outside = dir.path() / "outside";
    write_text(outside, "keep");
    // A link or a FIFO planted at the profile's temporary name is removed, never written
    // through or waited on: the file is created new.
    const auto temp = sync / ("cat-profile.json." + std::to_string(getpid()) + ".tmp");
    std::filesystem::create_symlink(outside, temp);
    EXPECT_TRUE(write_profile_file(sync, "{}"));
    EXPECT_EQ(testing::read_text(outside), "keep");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp)));
    ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0);
    EXPECT_TRUE(write_profile_file(sync, "{}"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp)));

    ASSERT_TRUE(write_profile_file(sync, "{\"p\":1}"));
    EXPECT_EQ(testing::read_text(sync / "cat-profile.json"), "{\"p\":1}");
    EXPECT_FALSE(std::filesystem::exists(temp));

    // A directory in place of the target: the write fails and cleans up.
    std::filesystem::create_directory(sync / "cat-window.json");
    EXPECT_FALSE(write_shared_file(sync, kCatWindowFile, "{}", 1));
    for (const auto& name : folder_names(sync)) EXPECT_EQ(name.find(".cat-"), std::string::npos) << name;
}

TEST(FishExchangeGeometry, TouchingTheTankBySide) {
    // The tank is (1000, 500) 400 x 300; the cat is 396 x 402 unless the case says otherwise.
    Fish fish = sample_fish();
    fish.tank = {1000, 500, 400, 300};
    struct Case {
        const char* name;
        std::optional<CatSide> side;
        PhysicalRect cat;
        double scale;
        bool touches;
    };
    const std::vector<Case> cases = {
        {"left, edge to edge", CatSide::left, {604, 450, 396, 402}, 1.0, true},
        {"left, 48 px gap", CatSide::left, {556, 450, 396, 402}, 1.0, true},
        {"left, 49 px gap", CatSide::left, {555, 450, 396, 402}, 1.0, false},
        {"left, gap rounds up at 1.25", CatSide::left, {544, 450, 396, 402}, 1.25, true},
        {"left, no vertical overlap", CatSide::left, {604, 800, 396, 402}, 1.0, false},
        {"right, left edge 257 px inside", CatSide::right, {1143, 398, 396, 402}, 1.0, true},
        {"right, left edge 257 px outside", CatSide::right, {1657, 398, 396, 402}, 1.0, true},
        {"right, 258 px away", CatSide::right, {1658, 398, 396, 402}, 1.0, false},
        {"right, bottoms 134 px apart", CatSide::right, {1400, 532, 396, 402}, 1.0, true},
        {"right, bottoms 135 px apart", CatSide::right, {1400, 533, 396, 402}, 1.0, false},
        {"bottom", CatSide::bottom, {1100, 840, 396, 402}, 1.0, true},
        {"bottom, too far below", CatSide::bottom, {1100, 849, 396, 402}, 1.0, false},
        {"front-right", CatSide::front_right, {1200, 420, 396, 402}, 1.0, true},
        {"front-right, bottoms apart", CatSide::front_right, {1200, 300, 396, 402}, 1.0, false},
        {"no side", std::nullopt, {604, 450, 396, 402}, 1.0, false},
        {"empty cat", CatSide::left, {604, 450, 0, 402}, 1.0, false},
        {"far outside 32 bits", CatSide::left, {INT32_MIN, INT32_MIN, UINT32_MAX, UINT32_MAX}, 1.0, false},
    };
    for (const auto& c : cases) {
        fish.cat_side = c.side;
        EXPECT_EQ(fish_contact_test(c.cat, c.scale, true, fish), c.touches) << c.name;
    }
    fish.cat_side = CatSide::left;
    EXPECT_FALSE(fish_contact_test({604, 450, 396, 402}, 1.0, false, fish)) << "hidden cat";
    fish.attached = false;
    EXPECT_FALSE(fish_contact_test({604, 450, 396, 402}, 1.0, true, fish)) << "not attached";
    fish.attached = true;
    // The glass rectangle replaces the tank.
    fish.glass_rect = PhysicalRect{1100, 500, 200, 300};
    EXPECT_FALSE(fish_contact_test({604, 450, 396, 402}, 1.0, true, fish));
    EXPECT_TRUE(fish_contact_test({704, 450, 396, 402}, 1.0, true, fish));
}

TEST(FishExchangeGeometry, ContactPoint) {
    Fish fish = sample_fish();
    fish.tank = {600, 300, 600, 300};
    fish.glass.reset();
    struct Case {
        const char* name;
        std::optional<CatSide> side;
        std::optional<PhysicalPoint> glass, glance;
        std::optional<PhysicalRect> glass_rect;
        std::optional<PhysicalPoint> point;
    };
    const std::vector<Case> cases = {
        {"glass first", CatSide::left, PhysicalPoint{1, 2}, PhysicalPoint{3, 4}, std::nullopt, PhysicalPoint{1, 2}},
        {"then glance", CatSide::left, std::nullopt, PhysicalPoint{3, 4}, std::nullopt, PhysicalPoint{3, 4}},
        {"left", CatSide::left, std::nullopt, std::nullopt, std::nullopt, PhysicalPoint{700, 500}},
        {"right", CatSide::right, std::nullopt, std::nullopt, std::nullopt, PhysicalPoint{1100, 500}},
        {"front-right", CatSide::front_right, std::nullopt, std::nullopt, std::nullopt, PhysicalPoint{1100, 500}},
        {"bottom", CatSide::bottom, std::nullopt, std::nullopt, std::nullopt, PhysicalPoint{900, 550}},
        {"no side", std::nullopt, std::nullopt, std::nullopt, std::nullopt, PhysicalPoint{900, 450}},
        {"glass rectangle", CatSide::left, std::nullopt, std::nullopt, PhysicalRect{0, 0, 60, 30}, PhysicalPoint{10, 20}},
        {"saturates", std::nullopt, std::nullopt, std::nullopt, PhysicalRect{INT32_MAX, INT32_MAX, 100, 100},
         PhysicalPoint{INT32_MAX, INT32_MAX}},
        {"empty glass rectangle", CatSide::left, PhysicalPoint{1, 2}, std::nullopt, PhysicalRect{0, 0, 0, 30}, std::nullopt},
    };
    for (const auto& c : cases) {
        fish.cat_side = c.side;
        fish.glass = c.glass;
        fish.glance = c.glance;
        fish.glass_rect = c.glass_rect;
        EXPECT_EQ(contact_point(fish), c.point) << c.name;
    }
}

TEST(FishExchangeGeometry, ContactPointCoveredOnlyByThirdPrograms) {
    platform::FakeDesktopWindows windows;
    Fish fish = sample_fish();  // pecks at (110, 250)
    auto window = [](uint32_t pid, platform::Rect r) {
        platform::ForeignWindowFacts f;
        f.pid = pid;
        f.rect = r;
        return f;
    };
    windows.set_windows({window(fish.pid, {0, 0, 800, 600})});
    EXPECT_FALSE(contact_point_covered(windows, fish)) << "the tank's own window";
    windows.set_windows({window(uint32_t(getpid()), {0, 0, 800, 600})});
    EXPECT_FALSE(contact_point_covered(windows, fish)) << "the cat's own window";
    windows.set_windows({window(77, {100, 240, 300, 400})});
    EXPECT_TRUE(contact_point_covered(windows, fish)) << "another program";
    windows.set_windows({window(77, {111, 240, 300, 400})});
    EXPECT_FALSE(contact_point_covered(windows, fish)) << "beside the point";
}

TEST(FishExchangeGeometry, WhichWindowsCount) {
    auto facts = [](auto change) {
        platform::ForeignWindowFacts f;
        f.pid = 77;
        f.rect = platform::Rect{0, 0, 200, 200};
        change(f);
        return f;
    };
    using F = platform::ForeignWindowFacts;
    struct Case {
        const char* name;
        F window;
        bool counts;
    };
    const std::vector<Case> cases = {
        {"normal 200 x 200", facts([](F&) {}), true},
        {"tool window 200 x 200", facts([](F& f) { f.tool_window = true; }), false},
        {"tool window 260 x 100", facts([](F& f) { f.tool_window = true; f.rect = platform::Rect{0, 0, 260, 100}; }), true},
        {"139 x 90", facts([](F& f) { f.rect = platform::Rect{0, 0, 139, 90}; }), false},
        {"140 x 90", facts([](F& f) { f.rect = platform::Rect{0, 0, 140, 90}; }), true},
        {"minimised", facts([](F& f) { f.minimised = true; }), false},
        {"unmapped", facts([](F& f) { f.viewable = false; }), false},
        {"other desktop", facts([](F& f) { f.other_desktop = true; }), false},
        {"desktop or dock", facts([](F& f) { f.shell_window = true; }), false},
        {"fully transparent", facts([](F& f) { f.fully_transparent = true; }), false},
        {"click-through", facts([](F& f) { f.click_through = true; }), false},
        {"no geometry", facts([](F& f) { f.rect.reset(); }), false},
        {"inverted", facts([](F& f) { f.rect = platform::Rect{300, 300, 0, 0}; }), false},
        {"own process", facts([](F& f) { f.pid = 1; }), false},
        {"ignored process", facts([](F& f) { f.pid = 2; }), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::foreign_window_rect(c.window, 1, 2).has_value(), c.counts) << c.name;

    const std::vector<platform::Rect> rects = {{0, 0, 100, 100}};
    EXPECT_TRUE(platform::any_covers(rects, {99, 99}, std::nullopt));
    EXPECT_FALSE(platform::any_covers(rects, {100, 50}, std::nullopt)) << "right edge is exclusive";
    EXPECT_TRUE(platform::any_covers(rects, {500, 500}, platform::Rect{99, 99, 200, 200}));
    EXPECT_FALSE(platform::any_covers(rects, {500, 500}, platform::Rect{100, 0, 200, 200}));
}

TEST(FishExchangeBout, OneTapAndOneSwatPerApproach) {
    FishContact c;
    Fish f = sample_fish();
    auto with = [&](FishState state, uint32_t count, uint64_t seq, uint32_t pid = 4242) {
        f.state = state;
        f.peck_count = count;
        f.peck_seq = seq;
        f.pid = pid;
        update_contact_bout(c, f);
    };
    with(FishState::approach, 0, 10);
    EXPECT_EQ(c.bout_start_seq, 10u);
    with(FishState::pecking, 1, 11);
    EXPECT_EQ(c.bout_start_seq, 10u) << "pecking goes on in the same bout";
    c.tap_sent = true;
    with(FishState::pecking, 2, 12);
    EXPECT_TRUE(c.tap_sent) << "still the same bout";
    with(FishState::approach, 2, 12);
    EXPECT_FALSE(c.tap_sent) << "a new approach after a tap";
    EXPECT_EQ(c.bout_start_seq, 12u);
    c.swat_sent = true;
    with(FishState::pecking, 1, 13);
    EXPECT_FALSE(c.swat_sent) << "peckCount went down";
    with(FishState::pecking, 2, 9);
    EXPECT_EQ(c.bout_start_seq, 9u) << "peckSeq went down";
    with(FishState::pecking, 3, 10, 5);
    EXPECT_EQ(c.bout_start_seq, 10u) << "another fish program";
    with(FishState::idle, 3, 10);
    EXPECT_FALSE(c.bout_fish);
    EXPECT_EQ(c.bout_start_seq, 0u);
}

}  // namespace
}  // namespace zephlin
