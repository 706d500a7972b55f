// The contact loop and the command cat_fish_contact against a real sync folder, a fake
// clock and scripted windows.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/fake_app.h"
#include "desktop/cat_fish.h"
#include "platform/fake/fake_desktop_windows.h"
#include "support/test_support.h"

namespace zephlin {
namespace {

using namespace std::chrono_literals;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

constexpr uint64_t kNow = 1'700'000'000'000;
const PhysicalRect kCat{604, 450, 396, 402};  // to the left of the tank, touching it

Fish pecking_fish() {
    Fish f;
    f.ts = kNow;
    f.pid = 4242;
    f.attached = true;
    f.tank = {1000, 500, 400, 300};
    f.cat_side = CatSide::left;
    f.state = FishState::pecking;
    f.peck_count = 1;
    f.peck_seq = 20;
    f.glass = PhysicalPoint{1010, 700};
    return f;
}

class CatFishTest : public ::testing::Test {
public:
    CatFishTest() { *state->fish_contact.lock() = new_fish_contact(true); }

    CatFishLinks links() {
        return CatFishLinks{
            .state = *state,
            .sync_dir = sync,
            .clock = clock,
            .windows = windows,
            .geometry = [this] { return geometry; },
            .emit = [this](const std::string& payload) {
                std::lock_guard lock(emitted_mutex);
                emitted.push_back(payload);
            },
            .pid = 777,
            .file_ops = ops(system_exchange_file_ops()),
            .window_file_ops = ops(frequent_exchange_file_ops()),
        };
    }
    // Counts the replacements of both files; fail_renames holds every target.
    ExchangeFileOps ops(ExchangeFileOps real) {
        return {.rename = [this, real](const std::filesystem::path& from, const std::filesystem::path& to) {
                    ++renames;
                    return fail_renames ? EACCES : real.rename(from, to);
                },
                .wait = [](std::chrono::milliseconds) {}};
    }
    void publish(const Fish& fish) {
        std::filesystem::create_directories(sync);
        write_text(sync / "fish-glass.json", write_fish(fish));
    }
    std::vector<std::string> take_emitted() {
        std::lock_guard lock(emitted_mutex);
        return std::exchange(emitted, {});
    }
    bool contact(CatAction action, uint64_t peck_seq = 20, std::string window = "main", uint32_t pid = 4242) {
        return cat_fish_contact(links(), ContactRequest{window, action, pid, peck_seq, PhysicalPoint{1010, 700}});
    }
    platform::ForeignWindowFacts other_window(platform::Rect r) {
        platform::ForeignWindowFacts f;
        f.pid = 99;
        f.rect = r;
        return f;
    }

    TempFolder dir;
    std::filesystem::path sync = dir.path() / "Zephlin" / "sync";
    FakeClock clock{std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow))};
    platform::FakeDesktopWindows windows;
    std::shared_ptr<AppState> state = testing::make_state();
    std::optional<CatWindowGeometry> geometry = CatWindowGeometry{kCat, 1.0, true, {604, 450}};
    std::mutex emitted_mutex;
    std::vector<std::string> emitted;
    std::atomic<int> renames{0};
    bool fail_renames = false;
};

std::string feed_of(const Fish& fish, bool nearby) { return cat_fish_feed(fish, {604, 450}, nearby); }

TEST_F(CatFishTest, PassWritesTheWindowAndSendsTheFeed) {
    publish(pecking_fish());
    CatFishLoop loop(links());
    loop.pass();
    EXPECT_EQ(read_text(sync / "cat-window.json"),
              R"({"v":1,"ts":1700000000000,"pid":777,"rect":{"x":604,"y":450,"w":396,"h":402},"dpi":1.0,"visible":true})");
    EXPECT_EQ(take_emitted(), std::vector<std::string>{feed_of(pecking_fish(), true)});
    EXPECT_EQ(feed_of(pecking_fish(), true).substr(0, 8), R"({"fish":)");
    EXPECT_NE(feed_of(pecking_fish(), true).find(R"(,"origin":{"x":604,"y":450},"nearby":true})"), std::string::npos);
    // The fish and the bout are shared with the command.
    {
        auto contact = state->fish_contact.lock();
        EXPECT_EQ((*contact)->latest_fish, pecking_fish());
        EXPECT_EQ((*contact)->bout_start_seq, 20u);
    }

    // The same feed again sends nothing; a fish that moves on sends its new record.
    clock.advance(500ms);
    loop.pass();
    EXPECT_TRUE(take_emitted().empty());
    Fish moved = pecking_fish();
    moved.ts = kNow + 400;
    moved.peck_seq = 21;
    publish(moved);
    clock.advance(500ms);
    loop.pass();
    EXPECT_EQ(take_emitted(), std::vector<std::string>{feed_of(moved, true)});
}

TEST_F(CatFishTest, StaleOrBrokenFishSendsNullOnce) {
    publish(pecking_fish());
    CatFishLoop loop(links());
    loop.pass();
    take_emitted();
    clock.advance(3001ms);
    loop.pass();
    EXPECT_EQ(take_emitted(), std::vector<std::string>{"null"});
    clock.advance(500ms);
    loop.pass();
    EXPECT_TRUE(take_emitted().empty());
    // An unreadable file keeps the last fish: still stale, nothing new.
    write_text(sync / "fish-glass.json", "{\"v\":1,");
    clock.advance(500ms);
    loop.pass();
    EXPECT_TRUE(take_emitted().empty());
}

TEST_F(CatFishTest, WhatTheFishTankIsToldAboutTheCat) {
    struct Case {
        const char* name;
        std::function<void(CatFishTest&)> set;
        bool visible;
        bool peeking;
        bool nearby;
    };
    const std::vector<Case> cases = {
        {"shown", [](CatFishTest&) {}, true, false, true},
        {"hidden by the user", [](CatFishTest& t) { t.state->hidden_by_user = true; }, false, false, false},
        {"paused", [](CatFishTest& t) { t.state->pause_epoch = 1; }, false, false, false},
        {"minimised", [](CatFishTest& t) { t.geometry->visible = false; }, false, false, false},
        {"away in a folder", [](CatFishTest& t) { t.state->hiding_away = true; }, false, false, false},
        {"peeking at the tank",
         [](CatFishTest& t) {
             t.state->hiding_away = true;
             t.state->tank_peeking = true;
         },
         true, true, false},
        {"contact point under another window",
         [](CatFishTest& t) { t.windows.set_windows({t.other_window({900, 600, 1200, 800})}); }, true, false, false},
        {"a window elsewhere", [](CatFishTest& t) { t.windows.set_windows({t.other_window({0, 0, 300, 300})}); }, true,
         false, true},
    };
    for (const auto& c : cases) {
        CatFishTest& t = *this;
        state->hidden_by_user = false;
        state->pause_epoch = 0;
        state->hiding_away = false;
        state->tank_peeking = false;
        geometry = CatWindowGeometry{kCat, 1.0, true, {604, 450}};
        windows.set_windows({});
        c.set(t);
        publish(pecking_fish());
        CatFishLoop loop(links());
        take_emitted();
        loop.pass();
        std::string window = read_text(sync / "cat-window.json");
        EXPECT_NE(window.find(c.visible ? R"("visible":true)" : R"("visible":false)"), std::string::npos) << c.name;
        EXPECT_EQ(window.find(R"("peeking":true})") != std::string::npos, c.peeking) << c.name;
        // The feed goes out whenever the fish is fresh.
        EXPECT_EQ(take_emitted(), std::vector<std::string>{feed_of(pecking_fish(), c.nearby)}) << c.name;
    }
}

TEST_F(CatFishTest, WindowFileIsWrittenAtMostEvery60MsAndAtLeastEverySecond) {
    CatFishLoop loop(links());
    loop.pass();
    ASSERT_EQ(renames, 1);
    // The window moves every 10 ms for 200 ms, each move waking the loop.
    for (int i = 1; i <= 20; ++i) {
        clock.advance(10ms);
        geometry->rect.x = 604 + i;
        loop.pass();
    }
    EXPECT_LE(renames, 1 + 4);  // 200 ms hold at most three 60 ms gaps and a bit
    EXPECT_GE(renames, 3);
    clock.advance(500ms);
    loop.pass();
    EXPECT_NE(read_text(sync / "cat-window.json").find(R"("x":624)"), std::string::npos) << "the last position";
    // Nothing changes: rewritten only once a second has passed.
    const int before = renames;
    clock.advance(500ms);
    loop.pass();
    EXPECT_EQ(renames, before);
    clock.advance(500ms);
    loop.pass();
    EXPECT_EQ(renames, before + 1);
    // A failed write is tried again on the next pass.
    fail_renames = true;
    clock.advance(1s);
    loop.pass();
    fail_renames = false;
    const int after_failure = renames;
    loop.pass();
    EXPECT_EQ(renames, after_failure + 1);
}

TEST_F(CatFishTest, HandoverStageReportsTheSavedRectangle) {
    {
        auto placement = state->placement_guard.lock();
        placement->active = true;
        placement->saved = PhysicalRect{10, 20, 396, 402};
    }
    CatFishLoop loop(links());
    loop.pass();
    EXPECT_NE(read_text(sync / "cat-window.json").find(R"("rect":{"x":10,"y":20,"w":396,"h":402})"), std::string::npos);
}

TEST_F(CatFishTest, NoGeometryWritesNothingAndSendsNull) {
    publish(pecking_fish());
    CatFishLoop loop(links());
    loop.pass();
    take_emitted();
    geometry.reset();
    clock.advance(500ms);
    loop.pass();
    EXPECT_EQ(take_emitted(), std::vector<std::string>{"null"});
}

TEST_F(CatFishTest, SwitchingContactOffSendsOneNullAndStopsTheLoop) {
    publish(pecking_fish());
    std::atomic<bool> stop{false};
    std::thread thread([&] { CatFishLoop(links()).run(&stop); });
    auto wait_for = [&](auto predicate) {
        for (int i = 0; i < 500 && !predicate(); ++i) std::this_thread::sleep_for(10ms);
        return predicate();
    };
    std::vector<std::string> seen;
    auto collect = [&] {
        for (auto& e : take_emitted()) seen.push_back(e);
        return seen;
    };
    EXPECT_TRUE(wait_for([&] { return collect().size() == 1; }));
    set_cat_fish_enabled(*state, false);
    EXPECT_TRUE(wait_for([&] { return collect().size() == 2; }));
    EXPECT_EQ(seen.back(), "null");
    EXPECT_EQ(windows.geometry_watch_stops.load(), 1) << "nothing watched for a loop that does not ask";
    // Off again: nothing more. Back on: the fish is shown afresh.
    set_cat_fish_enabled(*state, false);
    set_cat_fish_enabled(*state, true);
    EXPECT_TRUE(wait_for([&] { return collect().size() == 3; }));
    EXPECT_EQ(seen.back(), feed_of(pecking_fish(), true));
    stop = true;
    notify_cat_fish_loop(*state);
    thread.join();
    EXPECT_EQ(collect().size(), 3u);
}

TEST_F(CatFishTest, NotifyWakesOnlyWhileContactIsOn) {
    (*state->fish_contact.lock())->wake_pending = false;
    notify_cat_fish_loop(*state);
    EXPECT_TRUE((*state->fish_contact.lock())->wake_pending);
    set_cat_fish_enabled(*state, false);
    (*state->fish_contact.lock())->wake_pending = false;
    notify_cat_fish_loop(*state);
    EXPECT_FALSE((*state->fish_contact.lock())->wake_pending);
}

TEST_F(CatFishTest, OneTapAndOneSwatPerBout) {
    Fish fish = pecking_fish();
    publish(fish);
    EXPECT_TRUE(contact(CatAction::tap));
    EXPECT_EQ(read_text(sync / "cat-event.json"),
              R"({"v":1,"ts":1700000000000,"seq":1700000000000,"event":"tap","at":{"x":1010,"y":700}})");
    EXPECT_FALSE(contact(CatAction::tap)) << "second tap in the bout";
    EXPECT_FALSE(contact(CatAction::swat)) << "two pecks and not near";
    fish.peck_count = 3;
    fish.peck_seq = 22;
    publish(fish);
    clock.advance(5ms);
    EXPECT_TRUE(contact(CatAction::swat, 21));
    EXPECT_EQ(read_text(sync / "cat-event.json"),
              R"({"v":1,"ts":1700000000005,"seq":1700000000005,"event":"swat","at":{"x":1010,"y":700},)"
              R"("contactAt":1700000000005})");
    EXPECT_FALSE(contact(CatAction::tap, 22)) << "nothing after a swat";
    // A new approach starts a new bout.
    fish.state = FishState::approach;
    publish(fish);
    EXPECT_FALSE(contact(CatAction::tap, 22)) << "not pecking yet";
    fish.state = FishState::pecking;
    fish.peck_seq = 23;
    publish(fish);
    EXPECT_TRUE(contact(CatAction::tap, 23));
    // A near fish may be swatted at once.
    fish.state = FishState::approach;
    publish(fish);
    contact(CatAction::tap, 23);
    fish.state = FishState::pecking;
    fish.peck_count = 1;
    fish.peck_seq = 24;
    fish.nearest_b = 0.0;
    publish(fish);
    EXPECT_TRUE(contact(CatAction::swat, 24));
}

TEST_F(CatFishTest, RefusedContactsTouchNoFile) {
    struct Case {
        const char* name;
        std::function<void(CatFishTest&, Fish&)> set;
        uint64_t peck_seq = 20;
        std::string window = "main";
        uint32_t pid = 4242;
    };
    const std::vector<Case> cases = {
        {"another window", [](CatFishTest&, Fish&) {}, 20, "stats"},
        {"paused", [](CatFishTest& t, Fish&) { t.state->pause_epoch = 1; }},
        {"hidden by the user", [](CatFishTest& t, Fish&) { t.state->hidden_by_user = true; }},
        {"away hiding", [](CatFishTest& t, Fish&) { t.state->hiding_away = true; }},
        {"shutting down", [](CatFishTest& t, Fish&) { t.state->shutting_down = true; }},
        {"contact off", [](CatFishTest& t, Fish&) { set_cat_fish_enabled(*t.state, false); }},
        {"no window geometry", [](CatFishTest& t, Fish&) { t.geometry.reset(); }},
        {"stale fish", [](CatFishTest& t, Fish&) { t.clock.advance(3001ms); }},
        {"fish ahead of our clock", [](CatFishTest&, Fish& f) { f.ts = kNow + 1; }},
        {"cat not touching", [](CatFishTest& t, Fish&) { t.geometry->rect.x -= 100; }},
        {"no cat side", [](CatFishTest&, Fish& f) { f.cat_side.reset(); }},
        {"contact point covered",
         [](CatFishTest& t, Fish&) { t.windows.set_windows({t.other_window({900, 600, 1200, 800})}); }},
        {"fish idle", [](CatFishTest&, Fish& f) { f.state = FishState::idle; }},
        {"fish only approaching", [](CatFishTest&, Fish& f) { f.state = FishState::approach; }},
        {"another fish program", [](CatFishTest&, Fish&) {}, 20, "main", 4243},
        {"peck from the future", [](CatFishTest&, Fish&) {}, 21},
        {"fish file missing", [](CatFishTest& t, Fish&) { std::filesystem::remove(t.sync / "fish-glass.json"); }},
        {"rename keeps failing", [](CatFishTest& t, Fish&) { t.fail_renames = true; }},
    };
    for (const auto& c : cases) {
        TempFolder case_dir;
        sync = case_dir.path() / "sync";
        state = testing::make_state();
        *state->fish_contact.lock() = new_fish_contact(true);
        geometry = CatWindowGeometry{kCat, 1.0, true, {604, 450}};
        windows.set_windows({});
        fail_renames = false;
        clock.set_wall(std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow)));
        Fish fish = pecking_fish();
        publish(fish);
        c.set(*this, fish);
        if (std::filesystem::exists(sync / "fish-glass.json")) publish(fish);
        EXPECT_FALSE(contact(CatAction::tap, c.peck_seq, c.window, c.pid)) << c.name;
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(sync)) names.push_back(e.path().filename().string());
        EXPECT_TRUE(names.empty() || names == std::vector<std::string>{"fish-glass.json"}) << c.name;
        EXPECT_FALSE((*state->fish_contact.lock())->tap_sent) << c.name;
    }
}

TEST_F(CatFishTest, SequenceNumbersOnlyGrow) {
    publish(pecking_fish());
    struct Case {
        const char* name;
        std::optional<std::string> previous;
        std::optional<uint64_t> seq;  // none: refused
    };
    const uint64_t far = kNow + 1'000'000;
    const std::string old_event = R"({"v":1,"ts":1,"seq":5,"event":"tap","at":{"x":0,"y":0}})";
    const std::vector<Case> cases = {
        {"no file", std::nullopt, kNow},
        {"older file", old_event, kNow},
        {"file from the future", R"({"v":1,"ts":1,"seq":)" + std::to_string(far) + R"(,"event":"tap","at":{"x":0,"y":0}})",
         far + 1},
        {"file of 5000 bytes", old_event + std::string(5000 - old_event.size(), ' '), kNow},
        {"file at the largest seq", R"({"v":1,"ts":1,"seq":18446744073709551615,"event":"tap","at":{"x":0,"y":0}})",
         std::nullopt},
    };
    for (const auto& c : cases) {
        state = testing::make_state();
        *state->fish_contact.lock() = new_fish_contact(true);
        std::filesystem::remove(sync / "cat-event.json");
        if (c.previous) write_text(sync / "cat-event.json", *c.previous);
        EXPECT_EQ(contact(CatAction::tap), c.seq.has_value()) << c.name;
        if (c.seq) {
            EXPECT_NE(read_text(sync / "cat-event.json").find(R"("seq":)" + std::to_string(*c.seq) + ","), std::string::npos)
                << c.name;
        }
    }
    // Within one process the last written seq counts even when the file went back.
    state = testing::make_state();
    *state->fish_contact.lock() = new_fish_contact(true);
    (*state->fish_contact.lock())->last_event_seq = far;
    std::filesystem::remove(sync / "cat-event.json");
    EXPECT_TRUE(contact(CatAction::tap));
    EXPECT_EQ((*state->fish_contact.lock())->last_event_seq, far + 1);
}

}  // namespace
}  // namespace zephlin
