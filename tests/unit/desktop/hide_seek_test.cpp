// The hide-and-seek runtime against a scripted desktop, a fake clock and a recording post:
// hiding after the user's absence, coming back after their activity, the folder vanishing,
// the open folder, the presses on the folder cat, the tank peek, pauses, recalls and the
// switch, and what is posted for the overlay windows. Also the paw-print trail.

#include <gtest/gtest.h>

#include "app/fake_app.h"
#include "base/json.h"
#include "desktop/cat_fish.h"
#include "desktop/hide_seek.h"
#include "desktop/hide_seek_runtime.h"
#include "platform/fake/fake_desktop_shell.h"
#include "platform/fake/fake_desktop_windows.h"
#include "platform/fake/fake_platform.h"

namespace zephlin {
namespace {

using namespace std::chrono_literals;
using platform::DesktopIcon;
using platform::DesktopScan;
using platform::Rect;
using Kind = HideSeekMessage::Kind;

const platform::Monitor kMonitor{"fake-0", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true};
const Rect kHome{1500, 600, 1896, 1002};  // the cat's window; centre (1698, 801)
constexpr uint64_t kDesktopRoot = 77;
constexpr uint64_t kFolderWindow = 500;

DesktopIcon icon(std::string path, Rect rect, uint32_t dpi = 96) {
    return DesktopIcon{std::move(path), rect, kMonitor.monitor, kMonitor.id, dpi};
}

const DesktopIcon kA = icon("/home/u/Desktop/A", {8, 6, 83, 108});
const DesktopIcon kB = icon("/home/u/Desktop/B", {8, 106, 83, 208});

DesktopScan desktop(std::vector<DesktopIcon> icons, bool visible = true) {
    DesktopScan scan;
    for (const auto& i : icons) scan.item_rects.push_back(i.rect);
    scan.icons = std::move(icons);
    scan.desktop_root = kDesktopRoot;
    scan.icons_visible = visible;
    return scan;
}

HideSeekMessage message(Kind kind, int32_t x = 0, int32_t y = 0, std::chrono::steady_clock::time_point at = {}) {
    return HideSeekMessage{.kind = kind, .x = x, .y = y, .scale = 1.0, .at = at};
}

// The runtime with its scripted world; one per case of a table.
class HideSeekRig {
public:
    HideSeekRig() {
        *state->fish_contact.lock() = new_fish_contact(false);
        state->shared_settings->write()->catFishEnabled = false;
        displays.set_monitors({kMonitor});
        shell.set_scan(desktop({kA, kB}));
        system.idle = 0ms;
    }

    HideSeekLinks links() {
        return HideSeekLinks{
            .state = *state,
            .clock = clock,
            .system = system,
            .shell = shell,
            .windows = windows,
            .displays = displays,
            .main_window_rect = [this] { return home; },
            .post = [this](HideSeekUpdate update, std::shared_ptr<std::atomic<bool>>) {
                posts.push_back(std::move(update));
                return true;
            },
            .random64 = [this] { return std::optional<uint64_t>(random); },
            .log = [this](const std::string& line) { logs.push_back(line); },
            .refresh_music_beat = [this] { ++music_refreshes; },
            .notify_cat_fish = [this] { ++fish_wakes; },
            .timings = timings,
        };
    }

    HideSeekRuntime& runtime() {
        if (!runtime_) runtime_ = std::make_unique<HideSeekRuntime>(links());
        return *runtime_;
    }

    // One pass, then the main thread applies the post at once.
    Duration pass(std::optional<HideSeekMessage> m = std::nullopt) {
        Duration wait = runtime().pass(m);
        runtime().in_flight()->store(false);
        return wait;
    }
    // Passes every `step` for `total`, the user idle for `idle` throughout (or active).
    void run_for(Duration total, Duration step, std::optional<Duration> idle = 0ms) {
        for (Duration t{}; t < total; t += step) {
            clock.advance(step);
            system.idle = idle ? std::optional(std::chrono::duration_cast<std::chrono::milliseconds>(*idle))
                               : std::nullopt;
            pass();
        }
    }
    void idle_for(Duration d) { system.idle = std::chrono::duration_cast<std::chrono::milliseconds>(d); }
    void hide_now() {
        idle_for(timings.hide_after);
        pass();
        ASSERT_TRUE(runtime().state().target.has_value());
    }
    void open_folder(Rect view, uint32_t dpi = 96, std::string path = kA.path) {
        shell.set_folder_windows(std::vector<platform::FolderWindow>{{kFolderWindow, kFolderWindow, {std::move(path)}}});
        shell.set_view(kFolderWindow, platform::VisibleView{view, dpi});
    }
    std::optional<OverlaySpec> last_folder() const {
        for (auto it = posts.rbegin(); it != posts.rend(); ++it) return it->folder;
        return std::nullopt;
    }
    void fresh_fish(Rect glass) {
        Fish fish;
        fish.attached = true;
        fish.ts = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall_now().time_since_epoch()).count());
        fish.tank = {glass.left, glass.top, uint32_t(glass.width()), uint32_t(glass.height())};
        fish.glass_rect = fish.tank;
        auto contact = state->fish_contact.lock();
        (*contact)->cat_fish_enabled = true;
        (*contact)->latest_fish = fish;
    }

    std::shared_ptr<AppState> state = testing::make_state();
    FakeClock clock;
    testing::FakeSystem system;
    platform::FakeDesktopShell shell;
    platform::FakeDesktopWindows windows;
    platform::FakeDisplays displays;
    std::optional<Rect> home = kHome;
    HideSeekTimings timings;
    uint64_t random = 0;
    std::vector<HideSeekUpdate> posts;
    std::vector<std::string> logs;
    int music_refreshes = 0;
    int fish_wakes = 0;

private:
    std::unique_ptr<HideSeekRuntime> runtime_;
};

class HideSeekTest : public ::testing::Test, public HideSeekRig {};

TEST_F(HideSeekTest, HidesAfterAnHourOfAbsenceBehindAFolderOnTheCatsDisplay) {
    struct Case {
        const char* name;
        Duration idle;
        std::function<void(HideSeekRig&)> setup;
        bool hides;
    };
    const platform::Monitor other{"fake-1", {1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}, 96, false};
    const Case cases[] = {
        {"an hour idle", 3600s, [](HideSeekRig&) {}, true},
        {"a second short", 3599s, [](HideSeekRig&) {}, false},
        {"idle time unknown", 3600s, [](HideSeekRig& t) { t.system.idle = std::nullopt; }, false},
        {"switched off", 3600s, [](HideSeekRig& t) { t.state->shared_settings->write()->hideSeek = false; }, false},
        {"cat hidden", 3600s, [](HideSeekRig& t) { t.state->hidden_by_user = true; }, false},
        {"icons switched off", 3600s, [](HideSeekRig& t) { t.shell.set_scan(desktop({kA, kB}, false)); }, false},
        {"no folders on the cat's display", 3600s,
         [other](HideSeekRig& t) {
             t.displays.set_monitors({kMonitor, other});
             DesktopIcon elsewhere = kA;
             elsewhere.monitor_id = other.id;
             t.shell.set_scan(desktop({elsewhere}));
         },
         false},
        {"no desktop shell", 3600s, [](HideSeekRig& t) { t.shell.set_scan(std::unexpected(std::string("none"))); }, false},
        {"no cat window", 3600s, [](HideSeekRig& t) { t.home = std::nullopt; }, false},
    };
    for (const auto& c : cases) {
        HideSeekRig t;
        c.setup(t);
        if (t.system.idle) t.idle_for(c.idle);
        t.pass();
        EXPECT_EQ(t.runtime().state().target.has_value(), c.hides) << c.name;
        EXPECT_EQ(t.state->hiding_away.load(), c.hides) << c.name;
        EXPECT_TRUE(t.logs.empty()) << c.name;  // the test lines only come with the test variable
    }
}

TEST_F(HideSeekTest, TheHidePostShowsTheTrailAboveTheDesktop) {
    idle_for(3600s);
    Duration wait = pass();
    ASSERT_EQ(posts.size(), 1u);
    const HideSeekUpdate& p = posts[0];
    EXPECT_TRUE(p.away);
    EXPECT_TRUE(p.away_changed);
    EXPECT_EQ(p.reason, std::nullopt);
    ASSERT_TRUE(p.prints.has_value());
    EXPECT_EQ(p.prints->anchor, kDesktopRoot);
    EXPECT_FALSE(p.prints->topmost);
    EXPECT_EQ(*p.prints, *prints_layout(desktop({kA, kB}), kA, {1698, 801}));
    EXPECT_TRUE(p.prints_script_needed);
    EXPECT_FALSE(p.folder.has_value());  // the folder is not open
    EXPECT_EQ(runtime().state().target->path, kA.path);
    EXPECT_EQ(music_refreshes, 1);
    EXPECT_EQ(fish_wakes, 1);
    EXPECT_EQ(wait, Duration(1s));
    // Before an hour: the next check comes after the check interval.
    HideSeekRig idle_short;
    idle_short.idle_for(10s);
    EXPECT_EQ(idle_short.pass(), Duration(15s));
}

TEST_F(HideSeekTest, TheSameFolderIsNotChosenTwiceInARowAndNotBeforeTheUserWasSeen) {
    std::vector<std::string> chosen;
    for (int round = 0; round < 3; ++round) {
        hide_now();
        chosen.push_back(runtime().state().target->path);
        pass(message(Kind::pause_changed));  // a recall
        EXPECT_FALSE(runtime().state().target.has_value());
        // Still away: no new hide until the user has been seen at a check.
        clock.advance(15s);
        idle_for(timings.hide_after + 15s);
        pass();
        EXPECT_FALSE(runtime().state().target.has_value());
        clock.advance(15s);
        idle_for(1s);
        pass();
        clock.advance(15s);
    }
    EXPECT_EQ(chosen, (std::vector<std::string>{kA.path, kB.path, kA.path}));
}

TEST_F(HideSeekTest, ComesBackAfterTwoHoursOfTheUsersActivityOnly) {
    timings.return_after = 20s;
    hide_now();
    // Away from the keyboard: nothing counts, however long.
    run_for(300s, 1s, 400s);
    EXPECT_TRUE(runtime().state().target.has_value());
    // Passes longer than 2 s (a sleeping machine) count nothing either.
    run_for(60s, 3s, 0s);
    EXPECT_TRUE(runtime().state().target.has_value());
    EXPECT_EQ(runtime().state().away_time, Duration::zero());
    // Active: one second per second.
    run_for(19s, 1s, 0s);
    EXPECT_TRUE(runtime().state().target.has_value());
    run_for(1s, 1s, 0s);
    EXPECT_FALSE(runtime().state().target.has_value());
    EXPECT_FALSE(state->hiding_away.load());
    EXPECT_EQ(posts.back().reason, EndReason::by_itself);
    EXPECT_TRUE(posts.back().away_changed);
    EXPECT_FALSE(posts.back().prints.has_value());
}

TEST_F(HideSeekTest, AFolderThatVanishesBringsTheCatHomeWithinTwoSeconds) {
    struct Case {
        const char* name;
        DesktopScan after;
        bool home;
    };
    DesktopIcon moved = kA;
    moved.rect = {300, 300, 375, 402};
    const Case cases[] = {
        {"deleted", desktop({kB}), true},
        {"renamed", desktop({icon("/home/u/Desktop/A2", kA.rect), kB}), true},
        {"a name that differs only by case", desktop({icon("/home/u/Desktop/a", kA.rect), kB}), true},
        {"moved on the desktop", desktop({moved, kB}), false},
    };
    for (const auto& c : cases) {
        HideSeekRig t;
        t.hide_now();
        t.shell.set_scan(c.after);
        t.run_for(2s, 1s);
        EXPECT_EQ(!t.runtime().state().target.has_value(), c.home) << c.name;
        if (!c.home) {
            EXPECT_EQ(t.runtime().state().target->rect, moved.rect) << c.name;
            EXPECT_EQ(t.posts.back().prints, prints_layout(c.after, moved, {1698, 801})) << c.name;
        }
    }
}

TEST_F(HideSeekTest, OpeningTheFolderShowsTheCatSeatedInTheWindowsCorner) {
    struct Case {
        const char* name;
        Rect view;
        uint32_t dpi;
        std::optional<Rect> cat;
    };
    const Case cases[] = {
        {"96 dpi", {100, 100, 900, 700}, 96, Rect{764, 564, 892, 692}},
        {"144 dpi", {100, 100, 900, 700}, 144, Rect{696, 496, 888, 688}},
        {"a small view shrinks the cat", {100, 100, 200, 180}, 96, Rect{128, 108, 192, 172}},
        {"60 px high still shows it", {100, 100, 400, 160}, 96, Rect{348, 108, 392, 152}},
        {"59 px high shows none", {100, 100, 400, 159}, 96, std::nullopt},
        {"59 px wide shows none", {100, 100, 159, 400}, 96, std::nullopt},
    };
    for (const auto& c : cases) {
        HideSeekRig t;
        t.open_folder(c.view, c.dpi);
        t.hide_now();
        auto folder = t.last_folder();
        EXPECT_EQ(folder.has_value(), c.cat.has_value()) << c.name;
        if (!folder || !c.cat) continue;
        EXPECT_EQ(folder->rect, *c.cat) << c.name;
        EXPECT_EQ(folder->anchor, kFolderWindow) << c.name;
        EXPECT_FALSE(folder->topmost) << c.name;
        EXPECT_EQ(folder->script, "window.drawFolderCat?.(\"sit\",4,null,null)") << c.name;
        EXPECT_EQ(t.runtime().state().gesture, 1) << c.name;
    }
}

TEST_F(HideSeekTest, TheFolderWindowIsFoundByItsPathAndTheForegroundOneWins) {
    hide_now();
    shell.set_folder_windows(std::vector<platform::FolderWindow>{
        {600, 600, {"/home/u/Desktop/A "}},          // another folder: a name with a trailing space
        {601, 601, {kA.path}},                        // the folder, but not on screen
        {602, 602, {"/home/u/Desktop/B", kA.path}},   // the folder
        {603, 603, {kA.path}},                        // the folder, in front
    });
    shell.set_view(600, platform::VisibleView{{0, 0, 500, 500}, 96});
    shell.set_view(601, std::nullopt);
    shell.set_view(602, platform::VisibleView{{0, 0, 500, 500}, 96});
    shell.set_view(603, platform::VisibleView{{0, 0, 400, 400}, 96});
    run_for(1s, 1s);
    EXPECT_EQ(last_folder()->anchor, 602u);
    shell.set_foreground(603);
    run_for(1s, 1s);
    EXPECT_EQ(last_folder()->anchor, 603u);
    // Closed again: the cat is no longer shown.
    shell.set_folder_windows(std::vector<platform::FolderWindow>{});
    run_for(1s, 1s);
    EXPECT_FALSE(last_folder().has_value());
    EXPECT_EQ(runtime().state().gesture, 0);
}

TEST_F(HideSeekTest, OddFolderNamesAreMatchedByteForByte) {
    const std::string odd = "/home/u/Desktop/say \"hi\"\n\xE2\x80\xAEgpj.exe";
    shell.set_scan(desktop({icon(odd, kA.rect)}));
    hide_now();
    EXPECT_EQ(runtime().state().target->path, odd);
    // A window naming a look-alike (without the right-to-left mark) does not find the cat.
    open_folder({100, 100, 900, 700}, 96, "/home/u/Desktop/say \"hi\"\ngpj.exe");
    run_for(1s, 1s);
    EXPECT_FALSE(last_folder().has_value());
    open_folder({100, 100, 900, 700}, 96, odd);
    run_for(1s, 1s);
    EXPECT_TRUE(last_folder().has_value());
    // The folder name never reaches a page: the scripts carry only the trail and the pose.
    for (const auto& p : posts) {
        if (p.prints) {
            EXPECT_EQ(p.prints->script.find("say"), std::string::npos);
        }
        if (p.folder) {
            EXPECT_EQ(p.folder->script.find("say"), std::string::npos);
        }
    }
}

TEST_F(HideSeekTest, PressGesturesOnTheSeatedCat) {
    open_folder({100, 100, 900, 700});
    hide_now();
    const auto now = [this] { return clock.mono_now(); };
    system.cursor = PhysicalPoint{800, 600};
    state->left_button_held = 1;  // pause_epoch 0 + 1: held

    // A quick poke lifts the cat for 600 ms.
    pass(message(Kind::press, 800, 600, now()));
    EXPECT_EQ(runtime().state().gesture, 1);
    EXPECT_EQ(pass(), Duration(16ms));  // a press is held
    clock.advance(100ms);
    pass(message(Kind::press_end, 800, 600, now()));
    EXPECT_EQ(runtime().state().gesture, 2);
    EXPECT_EQ(last_folder()->rect, (Rect{764, 548, 892, 676}));
    EXPECT_EQ(last_folder()->script, "window.drawFolderCat?.(\"lift\",4,null,null)");
    clock.advance(599ms);
    pass();
    EXPECT_EQ(runtime().state().gesture, 2);
    clock.advance(1ms);
    pass();
    EXPECT_EQ(runtime().state().gesture, 1);

    // Held for 250 ms: picked up and carried under the cursor, above everything.
    pass(message(Kind::press, 800, 600, now()));
    clock.advance(249ms);
    pass();
    EXPECT_EQ(runtime().state().gesture, 1);
    clock.advance(1ms);
    system.cursor = PhysicalPoint{700, 500};
    pass();
    EXPECT_EQ(runtime().state().gesture, 3);
    EXPECT_EQ(last_folder()->rect, (Rect{636, 488, 764, 616}));
    EXPECT_TRUE(last_folder()->topmost);
    EXPECT_EQ(last_folder()->anchor, 0u);
    EXPECT_EQ(last_folder()->script, "window.drawFolderCat?.(\"carry\",4,null,null)");

    // Dropped away from home: the hide ends, the folder cat fades for 110 ms.
    pass(message(Kind::press_end, 300, 300, now()));
    EXPECT_FALSE(state->hiding_away.load());
    EXPECT_EQ(posts.back().reason, EndReason::carried_away);
    EXPECT_EQ(last_folder()->script, "window.fadeFolderCat?.()");
    EXPECT_EQ(last_folder()->rect, (Rect{636, 488, 764, 616}));
    clock.advance(109ms);
    pass();
    EXPECT_EQ(last_folder()->script, "window.fadeFolderCat?.()");
    clock.advance(1ms);
    pass();
    EXPECT_FALSE(last_folder().has_value());
}

TEST_F(HideSeekTest, WhereTheCarriedCatIsDropped) {
    struct Case {
        const char* name;
        PhysicalPoint drop;
        EndReason reason;
        bool fades;
    };
    const Case cases[] = {
        {"on its own window", {1600, 700}, EndReason::dropped_home, false},
        {"just outside it", {1499, 700}, EndReason::carried_away, true},
    };
    for (const auto& c : cases) {
        HideSeekRig t;
        t.open_folder({100, 100, 900, 700});
        t.hide_now();
        t.system.cursor = PhysicalPoint{800, 600};
        t.state->left_button_held = 1;
        t.pass(message(Kind::press, 800, 600, t.clock.mono_now()));
        t.system.cursor = PhysicalPoint{820, 600};  // moved more than 6 px: carried at once
        t.pass();
        EXPECT_EQ(t.runtime().state().gesture, 3) << c.name;
        t.pass(message(Kind::press_end, c.drop.x, c.drop.y, t.clock.mono_now()));
        EXPECT_EQ(t.posts.back().reason, c.reason) << c.name;
        EXPECT_EQ(t.last_folder().has_value(), c.fades) << c.name;
    }
}

TEST_F(HideSeekTest, APressIsIgnoredWhileTheCatCannotBeSeen) {
    hide_now();  // the folder is not open
    pass(message(Kind::press, 10, 10, clock.mono_now()));
    EXPECT_FALSE(runtime().state().press.has_value());
    EXPECT_EQ(runtime().state().gesture, 0);
}

TEST_F(HideSeekTest, PeeksAtTheFishTankAfterFifteenMinutes) {
    state->shared_settings->write()->catFishEnabled = true;
    fresh_fish({1000, 300, 1400, 600});
    idle_for(899s);
    pass();
    EXPECT_FALSE(runtime().state().peeking);
    clock.advance(1s);
    fresh_fish({1000, 300, 1400, 600});
    idle_for(900s);
    EXPECT_EQ(pass(), Duration(350ms));
    EXPECT_TRUE(runtime().state().peeking);
    EXPECT_TRUE(state->tank_peeking.load());
    EXPECT_TRUE(state->hiding_away.load());
    // The glass point (1264, 310); a 150 px square around it.
    const OverlaySpec peek{"window.drawFolderCat?.(\"tank-peek\",4,null,null)", {1189, 213, 1339, 363}, 0, true};
    EXPECT_EQ(last_folder(), peek);
    EXPECT_FALSE(posts.back().prints.has_value());

    // A press lifts it at once; let go where it was, it goes back to the glass.
    system.cursor = PhysicalPoint{1260, 300};
    state->left_button_held = 1;
    pass(message(Kind::press, 1260, 300, clock.mono_now()));
    EXPECT_EQ(runtime().state().gesture, 2);
    EXPECT_EQ(last_folder()->rect, (Rect{1189, 201, 1339, 351}));
    EXPECT_EQ(last_folder()->script, "window.drawFolderCat?.(\"lift\",4,null,null)");
    pass(message(Kind::press_end, 1262, 301, clock.mono_now()));
    EXPECT_EQ(runtime().state().gesture, 1);
    EXPECT_EQ(last_folder(), peek);

    // Carried onto its own window: home, with the fade.
    pass(message(Kind::press, 1260, 300, clock.mono_now()));
    system.cursor = PhysicalPoint{1400, 500};
    pass();
    EXPECT_EQ(runtime().state().gesture, 3);
    pass(message(Kind::press_end, 1600, 700, clock.mono_now()));
    EXPECT_FALSE(runtime().state().peeking);
    EXPECT_FALSE(state->tank_peeking.load());
    EXPECT_EQ(posts.back().reason, EndReason::carried_away);
    EXPECT_EQ(last_folder()->script, "window.fadeFolderCat?.()");
}

TEST_F(HideSeekTest, ThePeekEndsWhenTheTankGoesOrIsCovered) {
    struct Case {
        const char* name;
        std::function<void(HideSeekRig&)> change;
    };
    const Case cases[] = {
        {"the fish-tank program stops writing", [](HideSeekRig& t) { t.clock.advance(4s); }},
        {"the tank is covered",
         [](HideSeekRig& t) {
             platform::ForeignWindowFacts other;
             other.pid = 99;
             other.rect = Rect{1000, 100, 1600, 700};
             t.windows.set_windows({other});
         }},
        {"fish contact switched off", [](HideSeekRig& t) { t.state->shared_settings->write()->catFishEnabled = false; }},
        {"the cat is hidden", [](HideSeekRig& t) { t.state->fullscreen_hidden = true; }},
    };
    for (const auto& c : cases) {
        HideSeekRig t;
        t.state->shared_settings->write()->catFishEnabled = true;
        t.fresh_fish({1000, 300, 1400, 600});
        t.idle_for(900s);
        t.pass();
        ASSERT_TRUE(t.runtime().state().peeking) << c.name;
        c.change(t);
        t.pass();
        EXPECT_FALSE(t.runtime().state().peeking) << c.name;
        EXPECT_EQ(t.posts.back().reason, EndReason::by_itself) << c.name;
    }
}

TEST_F(HideSeekTest, PausesRecallsAndTheSwitch) {
    struct Case {
        const char* name;
        std::function<void(HideSeekRig&)> act;
        bool home;
    };
    const Case cases[] = {
        {"a pause or resume", [](HideSeekRig& t) { t.pass(message(Kind::pause_changed)); }, true},
        {"the recall of the menu",
         [](HideSeekRig& t) {
             t.pass(hide_seek_message(HideSeekSignal::recall));
         },
         true},
        {"hide and seek switched off",
         [](HideSeekRig& t) {
             t.state->shared_settings->write()->hideSeek = false;
             t.pass(hide_seek_message(HideSeekSignal::settings_changed));
         },
         true},
        {"a visibility change alone", [](HideSeekRig& t) { t.pass(hide_seek_message(HideSeekSignal::visibility_changed)); },
         false},
    };
    for (const auto& c : cases) {
        HideSeekRig t;
        t.hide_now();
        c.act(t);
        EXPECT_EQ(!t.state->hiding_away.load(), c.home) << c.name;
        if (c.home) {
            EXPECT_EQ(t.posts.back().reason, EndReason::by_itself) << c.name;
        }
    }
}

TEST_F(HideSeekTest, WhileTheCatIsHiddenNothingIsShownOrCounted) {
    timings.return_after = 5s;
    open_folder({100, 100, 900, 700});
    hide_now();
    ASSERT_TRUE(last_folder().has_value());
    state->hidden_by_user = true;
    run_for(10s, 1s);
    EXPECT_TRUE(runtime().state().target.has_value());
    EXPECT_EQ(runtime().state().away_time, Duration::zero());
    EXPECT_FALSE(posts.back().prints.has_value());
    EXPECT_FALSE(posts.back().folder.has_value());
    state->hidden_by_user = false;
    run_for(1s, 1s);
    EXPECT_TRUE(posts.back().prints.has_value());
    EXPECT_TRUE(last_folder().has_value());
}

TEST_F(HideSeekTest, AHiddenCatAsksTheIdleTimeOnlyUntilTheHideCheckIsArmed) {
    // Armed from the start: nothing the answer could change while the cat is hidden.
    state->hidden_by_user = true;
    run_for(60s, 1s);
    EXPECT_EQ(system.idle_queries, 0);
    state->hidden_by_user = false;
    idle_for(timings.hide_after);
    clock.advance(15s);
    pass();
    EXPECT_EQ(system.idle_queries, 1);
    EXPECT_TRUE(runtime().state().target.has_value()) << "the check armed at the start hides the cat when seen";

    // Disarmed by that hide and recalled: while hidden the checks ask until the user is seen.
    pass(message(Kind::pause_changed));
    ASSERT_FALSE(runtime().state().target.has_value());
    state->hidden_by_user = true;
    const int before = system.idle_queries;
    clock.advance(15s);
    idle_for(timings.hide_after + 15s);
    pass();
    EXPECT_EQ(system.idle_queries, before + 1) << "away: still disarmed";
    clock.advance(15s);
    idle_for(1s);
    pass();
    EXPECT_EQ(system.idle_queries, before + 2) << "the user is seen: armed";
    run_for(60s, 1s);
    EXPECT_EQ(system.idle_queries, before + 2);
    state->hidden_by_user = false;
    idle_for(timings.hide_after);
    clock.advance(15s);
    pass();
    EXPECT_TRUE(runtime().state().target.has_value());
}

TEST_F(HideSeekTest, PostsOnChangeOnceASecondAndAgainWhenAPageIsReady) {
    hide_now();
    const size_t after_hide = posts.size();
    // Nothing changed within the second: no post.
    clock.advance(500ms);
    pass();
    EXPECT_EQ(posts.size(), after_hide);
    clock.advance(500ms);
    pass();
    EXPECT_EQ(posts.size(), after_hide + 1);
    EXPECT_FALSE(posts.back().prints_script_needed);  // the same trail: not evaluated again
    // An update in flight holds back the ordinary post ...
    runtime().in_flight()->store(true);
    clock.advance(1s);
    runtime().pass(std::nullopt);
    EXPECT_EQ(posts.size(), after_hide + 1);
    // ... but not the ready page's.
    runtime().pass(message(Kind::overlay_ready));
    ASSERT_EQ(posts.size(), after_hide + 2);
    EXPECT_TRUE(posts.back().prints_script_needed);
    EXPECT_TRUE(posts.back().folder_script_needed);
}

TEST_F(HideSeekTest, TheSkinWornReachesTheFolderCatAsJson) {
    state->shared_settings->write()->preset = 1;
    open_folder({100, 100, 900, 700});
    hide_now();
    EXPECT_EQ(last_folder()->script, "window.drawFolderCat?.(\"sit\",1,null,null)");
}

TEST(HideSeekTimings, TestVariablesInRangeOnly) {
    struct Case {
        std::optional<std::string> value;
        int64_t seconds;
    };
    const Case cases[] = {
        {std::nullopt, 3600}, {"30", 30}, {"1", 1}, {"86400", 86400}, {"0", 3600}, {"90000", 3600},
        {"-5", 3600},         {"3.5", 3600}, {"", 3600}, {"12ab", 3600}, {"0000030", 30}, {" 30", 3600},
        {"99999999999999999999999", 3600},
    };
    for (const auto& c : cases) {
        net::EnvLookup env = [&c](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "ZEPHLIN_HIDE_TEST_SECONDS") return c.value;
            return std::nullopt;
        };
        EXPECT_EQ(HideSeekTimings::from_env(env).hide_after, Duration(std::chrono::seconds(c.seconds)))
            << c.value.value_or("(unset)");
    }
}

TEST_F(HideSeekTest, UnderTheTestVariableChecksRunEverySecondAndExplainThemselves) {
    timings.hide_after = 30s;
    shell.set_scan(std::unexpected(std::string("no shell")));
    idle_for(29s);
    EXPECT_EQ(pass(), Duration(1s));
    clock.advance(1s);
    idle_for(30s);
    pass();
    shell.set_scan(desktop({}, false));
    clock.advance(1s);
    idle_for(31s);
    pass();
    EXPECT_EQ(logs, (std::vector<std::string>{"hide-test: desktop shell unavailable",
                                              "hide-test: no target (icons_visible=false, targets=0)"}));
    // Under test, an icon without room for a trail is still taken.
    HideSeekRig t;
    t.timings.hide_after = 30s;
    DesktopIcon cramped = icon("/home/u/Desktop/C", {0, 0, 1920, 1040});
    t.shell.set_scan(desktop({cramped}));
    t.idle_for(30s);
    t.pass();
    EXPECT_EQ(t.runtime().state().target->path, cramped.path);
}

// ---- The paw-print trail ----

TEST(PrintsLayout, AtNinetySixAndOneHundredFortyFourDpi) {
    struct Case {
        const char* name;
        DesktopScan scan;
        DesktopIcon icon;
        platform::Point towards;
        std::optional<Rect> rect;
        std::string prints;
    };
    const DesktopIcon at96 = icon("/d/A", {87, 198, 162, 300});
    const DesktopIcon at144 = icon("/d/A", {87, 198, 199, 348}, 144);
    const DesktopIcon corner = icon("/d/A", {1850, 978, 1920, 1080});
    const DesktopIcon below = icon("/d/B", {87, 300, 162, 402});
    const DesktopIcon beside = icon("/d/B", {162, 198, 237, 300});
    const Case cases[] = {
        {"four to the right, 96 dpi", desktop({at96}), at96, {1500, 249}, Rect{163, 235, 235, 264},
         "[[0.8333333333333334,0.5862068965517241,-90],[0.6111111111111112,0.41379310344827586,-90],"
         "[0.3888888888888889,0.5862068965517241,-90],[0.16666666666666666,0.41379310344827586,-90]]"},
        {"four to the right, 144 dpi", desktop({at144}), at144, {1500, 273}, Rect{201, 251, 309, 296},
         "[[0.8333333333333334,0.6,-90],[0.6111111111111112,0.4,-90],[0.3888888888888889,0.6,-90],"
         "[0.16666666666666666,0.4,-90]]"},
        {"down when the cat is below", desktop({at96}), at96, {130, 1000}, Rect{109, 301, 138, 373},
         "[[0.41379310344827586,0.8333333333333334,0],[0.5862068965517241,0.6111111111111112,0],"
         "[0.41379310344827586,0.3888888888888889,0],[0.5862068965517241,0.16666666666666666,0]]"},
        {"no room right or below in the corner: left instead", desktop({corner}), corner, {1900, 1029},
         Rect{1777, 1014, 1849, 1043},
         "[[0.16666666666666666,0.41379310344827586,90],[0.3888888888888889,0.5862068965517241,90],"
         "[0.6111111111111112,0.41379310344827586,90],[0.8333333333333334,0.5862068965517241,90]]"},
        {"hemmed in by other icons: three across them", desktop({at96, below, beside, icon("/d/C", {12, 198, 87, 300}),
                                                                 icon("/d/D", {87, 96, 162, 198})}),
         at96, {1500, 249}, Rect{163, 235, 219, 264},
         "[[0.7857142857142857,0.41379310344827586,-90],[0.5,0.5862068965517241,-90],[0.21428571428571427,0.41379310344827586,-90]]"},
    };
    for (const auto& c : cases) {
        auto spec = prints_layout(c.scan, c.icon, c.towards);
        ASSERT_EQ(spec.has_value(), c.rect.has_value()) << c.name;
        EXPECT_EQ(spec->rect, *c.rect) << c.name;
        EXPECT_EQ(spec->script, "window.drawPrints?.(" + c.prints + ")") << c.name;
        EXPECT_EQ(spec->anchor, kDesktopRoot) << c.name;
        EXPECT_FALSE(spec->topmost) << c.name;
    }
}

TEST(PrintsLayout, NoTrailNoHidingPlace) {
    const DesktopIcon whole = icon("/d/A", {0, 0, 1920, 1080});
    EXPECT_FALSE(prints_layout(desktop({whole}), whole, {10, 10}).has_value());
    const DesktopIcon fine = icon("/d/A", {87, 198, 162, 300});
    EXPECT_FALSE(prints_layout(desktop({fine}, false), fine, {1500, 249}).has_value());
}

}  // namespace
}  // namespace zephlin
