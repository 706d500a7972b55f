// The overlay windows and the two page commands of hide-and-seek, on the program set up over
// the fake platform: windows made on first use and hidden between uses, the trail click-through
// above the desktop, the folder cat above its file window or above everything, stale updates,
// the "hide-seek" event and the day the cat was found.

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/setup.h"
#include "base/log.h"
#include "commands/dispatcher.h"
#include "desktop/hide_seek.h"
#include "desktop/hide_seek_windows.h"
#include "shell/shell_fixture.h"
#include "support/set_up_program.h"

namespace zephlin {
namespace {

using shell::testing::resolved;
using shell::testing::ShellFixture;
using Kind = HideSeekMessage::Kind;

struct HideSeekProgram : testing::SetUpProgram {
    AppState& state() { return *app->managed_state(); }
    platform::FakeDesktopShell& desktop() { return f.fake->fake_desktop_shell(); }
    std::vector<HideSeekMessage> sent() {
        std::vector<HideSeekMessage> out;
        while (auto m = state().hide_seek_tx->try_recv()) out.push_back(*m);
        return out;
    }
    void apply(const HideSeekUpdate& update) {
        std::atomic<bool> in_flight{true};
        apply_hide_seek_update(*app, app->shell(), desktop(), state(), update, in_flight);
        f.fake->run_pending();
        EXPECT_FALSE(in_flight.load());
    }
    std::vector<std::string> hide_seek_events() {
        std::vector<std::string> out;
        for (auto& [ids, message] : f.events("main"))
            if (message["event"] == "hide-seek") out.push_back(message["payload"].dump());
        return out;
    }
};

const OverlaySpec kPrints{"window.drawPrints?.([[0.5,0.5,0]])", {100, 100, 140, 160}, 77, false};
const OverlaySpec kSeated{"window.drawFolderCat?.(\"sit\",4,null,null)", {764, 564, 892, 692}, 500, false};
const OverlaySpec kCarried{"window.drawFolderCat?.(\"carry\",4,null,null)", {636, 488, 764, 616}, 0, true};

TEST(HideSeekCommands, ReadyAndPressesReachTheRuntimeOnlyFromTheirWindows) {
    HideSeekProgram p;
    p.sent();
    EXPECT_EQ(p.f.call("hide-prints", "hide_seek_ready"), resolved(nullptr));
    EXPECT_EQ(p.f.call("hide-folder", "hide_seek_ready"), resolved(nullptr));
    EXPECT_EQ(p.f.call("main", "hide_seek_ready"), resolved(nullptr));
    auto ready = p.sent();
    ASSERT_EQ(ready.size(), 2u);
    EXPECT_EQ(ready[0].kind, Kind::overlay_ready);

    // Not hiding: a press is answered and dropped.
    EXPECT_EQ(p.f.call("hide-folder", "hide_seek_press", {{"down", true}}), resolved(nullptr));
    EXPECT_TRUE(p.sent().empty());
    p.state().hiding_away = true;
    p.f.fake->fake_displays().set_cursor(platform::Point{320, 240});
    p.f.fake->window("hide-folder")->set_scale(1.5);
    EXPECT_EQ(p.f.call("hide-folder", "hide_seek_press", {{"down", true}}), resolved(nullptr));
    EXPECT_EQ(p.f.call("hide-folder", "hide_seek_press", {{"down", false}}), resolved(nullptr));
    EXPECT_EQ(p.f.call("main", "hide_seek_press", {{"down", true}}), resolved(nullptr));
    auto presses = p.sent();
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0].kind, Kind::press);
    EXPECT_EQ(presses[0].x, 320);
    EXPECT_EQ(presses[0].y, 240);
    EXPECT_EQ(presses[0].scale, 1.5);
    EXPECT_EQ(presses[1].kind, Kind::press_end);
    // While monitoring is paused the cursor is unknown: nothing is sent.
    p.state().pause_epoch = 1;
    EXPECT_EQ(p.f.call("hide-folder", "hide_seek_press", {{"down", true}}), resolved(nullptr));
    EXPECT_TRUE(p.sent().empty());
    // Bad arguments are refused before anything runs.
    EXPECT_FALSE(p.f.call("hide-folder", "hide_seek_press", {{"down", "yes"}})->ok);
}

TEST(HideSeekCommands, TheCoresSignalsBecomeRuntimeMessages) {
    HideSeekProgram p;
    p.sent();
    p.app->send_hide_seek(HideSeekSignal::recall);
    p.app->send_hide_seek(HideSeekSignal::settings_changed);
    p.app->send_hide_seek(HideSeekSignal::pause_changed);
    p.app->send_hide_seek(HideSeekSignal::visibility_changed);
    std::vector<Kind> kinds;
    for (const auto& m : p.sent()) kinds.push_back(m.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::pause_changed, Kind::visibility_changed, Kind::pause_changed,
                                        Kind::visibility_changed}));
}

TEST(HideSeekWindows, MadeOnFirstUseShownWhereAskedAndHiddenBetweenUses) {
    HideSeekProgram p;
    p.desktop().set_scan(platform::DesktopScan{.desktop_root = 77, .icons_visible = true});
    p.desktop().set_view(500, platform::VisibleView{{100, 100, 900, 700}, 96});
    p.state().hiding_away = true;
    p.apply({.prints = kPrints, .folder = kSeated, .away = true, .prints_script_needed = true,
             .folder_script_needed = true, .away_changed = true});

    auto* prints = p.f.fake->window("hide-prints");
    auto* folder = p.f.fake->window("hide-folder");
    ASSERT_TRUE(prints && folder);
    for (auto* w : {prints, folder}) {
        const auto& o = w->options();
        EXPECT_TRUE(o.transparent);
        EXPECT_FALSE(o.decorations);
        EXPECT_FALSE(o.focusable);
        EXPECT_FALSE(o.focus_on_show);
        EXPECT_TRUE(o.skip_taskbar);
        EXPECT_FALSE(o.resizable);
        EXPECT_EQ(o.title, "Zephlin");
        EXPECT_TRUE(w->state().visible);
        EXPECT_FALSE(w->state().always_on_top);
    }
    EXPECT_EQ(prints->options().url, p.f.origin() + "/hide-prints.html");
    EXPECT_EQ(folder->options().url, p.f.origin() + "/hide-folder.html");
    EXPECT_TRUE(prints->state().ignores_cursor);
    EXPECT_FALSE(folder->state().ignores_cursor);
    // The cat is stacked by the program itself; the trail is left to the window manager.
    EXPECT_TRUE(folder->options().unmanaged);
    EXPECT_FALSE(prints->options().unmanaged);
    EXPECT_EQ(prints->state().outer_position, (platform::Point{100, 100}));
    EXPECT_EQ(prints->state().outer_size, (platform::Size{40, 60}));
    // The scripts wait for the pages.
    p.f.ready("hide-prints");
    p.f.ready("hide-folder");
    EXPECT_EQ(prints->evaluated().back(), kPrints.script);
    EXPECT_EQ(folder->evaluated().back(), kSeated.script);
    EXPECT_EQ(p.hide_seek_events(), std::vector<std::string>{});  // the main page does not listen here

    // Once the windows have native handles: the trail in the layer over the desktop, the cat
    // kept directly above the file window.
    prints->set_native_handle(9000);
    folder->set_native_handle(9001);
    folder->clear_evaluated();
    p.apply({.prints = kPrints, .folder = kSeated, .away = true});
    EXPECT_TRUE(folder->evaluated().empty());  // the same script is not evaluated again
    auto restacks = p.desktop().restacks();
    ASSERT_FALSE(restacks.empty());
    EXPECT_EQ(restacks.back(), (platform::FakeDesktopShell::Restack{9000, 77}));
    EXPECT_EQ(p.desktop().kept(), (std::map<uint64_t, uint64_t>{{9001, 500}}));

    // Picked up: kept above everything, never by the window manager's keep-above.
    p.apply({.prints = kPrints, .folder = kCarried, .away = true, .folder_script_needed = true});
    EXPECT_EQ(p.desktop().kept(), (std::map<uint64_t, uint64_t>{{9001, 0}}));
    EXPECT_FALSE(folder->state().always_on_top);
    EXPECT_EQ(folder->state().outer_position, (platform::Point{636, 488}));
    EXPECT_EQ(folder->evaluated().back(), kCarried.script);
    // Seated again: back above its file window.
    p.apply({.prints = kPrints, .folder = kSeated, .away = true, .folder_script_needed = true});
    EXPECT_EQ(p.desktop().kept(), (std::map<uint64_t, uint64_t>{{9001, 500}}));

    // The file window closed under the anchored cat: it is hidden and no longer kept.
    p.desktop().remove_window(500);
    p.apply({.prints = kPrints, .folder = kSeated, .away = true, .folder_script_needed = true});
    EXPECT_FALSE(folder->state().visible);
    EXPECT_TRUE(p.desktop().kept().empty());

    // Nothing to show: hidden, never closed; the folder page stops its peek.
    p.apply({.away = true});
    EXPECT_FALSE(prints->state().visible);
    EXPECT_FALSE(folder->state().visible);
    EXPECT_EQ(folder->evaluated().back(), std::string(kStopFolderCatScript));
    EXPECT_EQ(p.f.fake->window("hide-prints"), prints);
}

TEST(HideSeekWindows, StaleOrHiddenUpdatesCloseBothWindows) {
    struct Case {
        const char* name;
        bool hiding_away;
        bool hidden;
    };
    const Case cases[] = {
        {"a newer pass already brought the cat home", false, false},
        {"the cat is hidden", true, true},
    };
    for (const auto& c : cases) {
        HideSeekProgram p;
        p.desktop().set_scan(platform::DesktopScan{.desktop_root = 77, .icons_visible = true});
        p.state().hiding_away = true;
        p.apply({.prints = kPrints, .away = true, .prints_script_needed = true});
        ASSERT_TRUE(p.f.fake->window("hide-prints")->state().visible) << c.name;
        p.state().hiding_away = c.hiding_away;
        p.state().hidden_by_user = c.hidden;
        p.apply({.prints = kPrints, .away = true});
        EXPECT_FALSE(p.f.fake->window("hide-prints")->state().visible) << c.name;
    }
}

TEST(HideSeekWindows, TheMainPageHearsOfTheHideAndAFindIsRemembered) {
    struct Case {
        const char* name;
        std::optional<EndReason> reason;
        std::string event;
        bool found_today;
    };
    const Case cases[] = {
        {"came back by itself", EndReason::by_itself, "[false,false]", false},
        {"dropped on its own window", EndReason::dropped_home, "[false,false]", false},
        {"carried away: the cat fades back in", EndReason::carried_away, "[false,true]", true},
    };
    for (const auto& c : cases) {
        HideSeekProgram p;
        p.f.call("main", std::string(shell::kOpListen), Json{{"event", "hide-seek"}, {"id", 1}});
        p.state().hiding_away = true;
        p.apply({.away = true, .away_changed = true});
        p.state().hiding_away = false;
        p.apply({.away = false, .reason = c.reason, .away_changed = true});
        EXPECT_EQ(p.hide_seek_events(), (std::vector<std::string>{"[true,false]", c.event})) << c.name;
        auto found = p.state().referral_runtime.lock()->found_day;
        EXPECT_EQ(found.has_value(), c.found_today) << c.name;
        if (found) {
            EXPECT_EQ(*found, local_day_number()) << c.name;
        }
    }
}

}  // namespace
}  // namespace zephlin
