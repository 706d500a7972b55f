#include "commands/settings_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/settings_signals.h"
#include "settings_fixture.h"

namespace zephlin {
namespace {

using testing::SettingsCommandTest;

class SettingsViewTest : public SettingsCommandTest {
protected:
    Json view(std::string_view label = "settings") {
        auto text = build_settings_view(label, app, *state, services);
        EXPECT_TRUE(text) << text.error();
        auto parsed = parse_strict(text ? *text : "{}");
        return parsed ? *parsed : Json();
    }
    void with(const std::function<void(Settings&)>& change) {
        Settings s = default_settings();
        change(s);
        make_state_with(s);
    }
};

// A settings.json as a user's program writes it, and every member of the view
// it gives (the texts are checked on their own below).
constexpr std::string_view kFixture =
    R"({"preset":1,"size":"medium","showLabels":false,"showNametag":true,"clickThrough":true,"catFishEnabled":false,)"
    R"("shiftHandoverEnabled":true,"x":null,"preferred_display":"HDMI-1","y":null,"customSkins":[],"activeSkin":null,)"
    R"("autoUpdate":false,"hideFullscreen":true,"hideSeek":false,"password_privacy":true,"auto_game_escort":false,)"
    R"("musicHeadphones":true,"obs_enabled":false,"obs_only":false,"reminderMinutes":45,"catName":"Mochi",)"
    R"("leaderboardName":null,"installId":null,"leaderboardConsentBase":null,"leaderboardGeneration":0,)"
    R"("referralCode":"ABCD2345","referralDeviceId":null,"referralClaimed":false,"meritCount":7,)"
    R"("referralNudgeOff":false,"referralNudgeLastDay":null,"referralUseDays":[],"referralPets":null,)"
    R"("meritGlowEnabled":true,"opacity":0.85,"showKeyboard":true,"showMouse":false,"locked":false,"greenScreen":false,)"
    R"("keyColor":"#aabbcc","deskColor":null,"mouseColor":null,"language":"en",)"
    R"("mysteryBox":{"unlocked":["crown"],"equipped":{"headTop":"crown"},"pendingBoxes":2,"boxesEarned":3,"boxesOpened":1,)"
    R"("referralBoxesClaimed":0,"nextMilestone":3000,"stardust":25,"goldSinceEpic":0,"goldSinceLegendary":0}})";

constexpr std::string_view kFixtureView =
    R"v({"autoGameEscort":false,"autoUpdate":false,"autostart":false,"away":false,"blockingReason":null,)v"
    R"v("catFishEnabled":false,"catHidden":false,"catName":"Mochi","clickThrough":true,"customCatsEnabled":false,)v"
    R"v("deskColor":null,"display":"HDMI-1","displayFallback":false,)v"
    R"v("displays":[{"id":"DP-1","label":"Display 1 (Primary) 1920×1080"},{"id":"HDMI-1","label":"Display 2 2560×1440"}],)v"
    R"v("fishConnected":false,"greenScreen":false,"hiddenReason":"catHidden","hideFullscreen":true,"hideSeek":false,)v"
    R"v("keyColor":"#aabbcc","lang":"en","language":"en","locked":false,"manualPause":false,"meritCount":7,)v"
    R"v("meritGlowEnabled":true,"mouseColor":null,"msix":false,)v"
    R"v("musicHeadphones":true,"mysteryBox":{"boxesEarned":3,"boxesOpened":1,"equipped":{"headTop":"crown"},"lang":"en","nextMilestone":3000,)v"
    R"v("pendingBoxes":2,"stardust":25,"totalItems":35,"totalKeys":0,"unlocked":["crown"]},)v"
    R"v("next":30,"obsEnabled":false,"obsOnly":false,"obsUrl":null,"opacity":0.85,)v"
    R"v("openInvite":false,"openNews":false,"passwordPrivacy":true,)v"
    R"v("presets":[{"id":"preset:0","label":"Soot (black)","presetId":0,"selected":false},)v"
    R"v({"id":"preset:1","label":"Marmalade (orange)","presetId":1,"selected":true},)v"
    R"v({"id":"preset:3","label":"Calico","presetId":3,"selected":false},)v"
    R"v({"id":"preset:4","label":"Blue","presetId":4,"selected":false},)v"
    R"v({"id":"preset:5","label":"Tabby","presetId":5,"selected":false},)v"
    R"v({"id":"preset:6","label":"Golden","presetId":6,"selected":false}],)v"
    R"v("referralLink":"https://service.zephlin.app/?ref=ABCD2345","referralNudgeOff":false,)v"
    R"v("reminders":[{"id":"reminder:0","label":"Off","selected":false},{"id":"reminder:30","label":"30 min","selected":false},)v"
    R"v({"id":"reminder:45","label":"45 min","selected":true},{"id":"reminder:50","label":"50 min","selected":false},)v"
    R"v({"id":"reminder:60","label":"60 min","selected":false},{"id":"reminder:90","label":"90 min","selected":false}],)v"
    R"v("resumeAvailable":false,"scale":0.8,"shiftHandoverEnabled":true,"showKeyboard":true,"showLabels":false,)v"
    R"v("showMouse":false,"showNametag":true,)v"
    R"v("sizes":[{"id":"size:large","label":"Large","selected":false},{"id":"size:medium","label":"Medium","selected":true},)v"
    R"v({"id":"size:small","label":"Small","selected":false},{"id":"size:xs","label":"XS","selected":false}],)v"
    R"v("skins":[],"tier":2,"today":{"keys":0,"meters":0.0},"total":{"keys":0,"meters":0.0},"version":"0.1.26"})v";

TEST_F(SettingsViewTest, FixtureSettingsGiveThisExactView) {
    auto settings = read_settings(kFixture);
    ASSERT_TRUE(settings) << settings.error().message;
    make_state_with(*settings);
    set_ui_language(settings->language);
    auto text = build_settings_view("settings", app, *state, services);
    ASSERT_TRUE(text);
    // Every object is written with its members in ascending byte order.
    auto parsed = parse_strict(*text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(write_compact(*parsed), *text);
    // The text map is the whole text table, checked on its own below.
    parsed->erase("text");
    EXPECT_EQ(write_compact(*parsed), kFixtureView);
    EXPECT_EQ(view().size(), 56u);
}

TEST_F(SettingsViewTest, TextsAreTheTableColumnPlusTheMenuLabels) {
    set_ui_language("ja");
    const Json text = view()["text"];
    EXPECT_EQ(text.size(), kTextTableSize + 14);
    EXPECT_EQ(text["settings"], std::string(text_in_column("settings", language_index("ja"))));
    EXPECT_EQ(text["quit"], std::string(native_texts().quit));
    EXPECT_EQ(text["rename"], "\xE7\x8C\xAB\xE3\x81\xAE\xE5\x90\x8D\xE5\x89\x8D\xE3\x82\x92\xE5\xA4\x89\xE3\x81\x88\xE3\x82\x8B\xE2\x80\xA6");
    EXPECT_FALSE(text["stats"].get<std::string>().ends_with("\xE2\x80\xA6"));
}

TEST_F(SettingsViewTest, SelectionsAndClamps) {
    with([](Settings& s) {
        s.scale = 2.0;
        s.opacity = 0.1;
        s.reminderMinutes = 0;
        s.activeSkin = "sk_gone";  // no verified skin has it: still no preset is selected
    });
    const Json v = view();
    EXPECT_DOUBLE_EQ(v["scale"].get<double>(), 1.3);
    EXPECT_DOUBLE_EQ(v["opacity"].get<double>(), 0.3);
    for (const Json& item : v["sizes"]) EXPECT_FALSE(item["selected"].get<bool>());
    for (const Json& item : v["presets"]) EXPECT_FALSE(item["selected"].get<bool>());
    EXPECT_EQ(v["reminders"][0], (Json{{"id", "reminder:0"}, {"label", "Off"}, {"selected", true}}));
}

TEST_F(SettingsViewTest, NameFallsBackToTheLeaderboardNameThenNull) {
    with([](Settings& s) { s.leaderboardName = "Board"; });
    EXPECT_EQ(view()["catName"], "Board");
    with([](Settings&) {});
    EXPECT_TRUE(view()["catName"].is_null());
}

TEST_F(SettingsViewTest, CurrentDisplay) {
    // A chosen display that is gone: the primary, and the fallback flag.
    with([](Settings& s) { s.preferred_display = "DP-9"; });
    EXPECT_EQ(view()["display"], "DP-1");
    EXPECT_TRUE(view()["displayFallback"].get<bool>());
    // None chosen: the one under the cat window's centre.
    with([](Settings&) {});
    services.main_window_rect = [] { return std::optional(platform::Rect{3000, 500, 3396, 902}); };
    EXPECT_EQ(view()["display"], "HDMI-1");
    EXPECT_FALSE(view()["displayFallback"].get<bool>());
    // No displays at all.
    displays.clear();
    EXPECT_TRUE(view()["display"].is_null());
    EXPECT_EQ(view()["displays"], Json::array());
}

TEST_F(SettingsViewTest, HiddenStateMembers) {
    struct Case {
        const char* name;
        bool manual, game, away, obs_only;
        bool hidden, resume;
        const char* reason;
        Json blocking;
    };
    const Case cases[] = {
        {"visible", false, false, false, false, false, false, "catHidden", nullptr},
        {"manual pause", true, false, false, false, true, true, "manualPauseActive", nullptr},
        {"manual and game", true, true, false, false, true, true, "manualPauseActive", "autoPauseActive"},
        {"game only", false, true, false, false, true, false, "autoPauseActive", nullptr},
        {"game and OBS-only", false, true, false, true, true, false, "autoPauseActive", nullptr},
        {"OBS-only", false, false, false, true, true, false, "obsHidden", nullptr},
        {"away hiding", false, false, true, false, true, true, "catHidden", nullptr},
        {"away while a game runs", false, true, true, false, true, false, "autoPauseActive", nullptr},
    };
    for (const Case& c : cases) {
        {
            auto p = state->pause_state.lock();
            p->manual = c.manual;
            p->game = c.game;
        }
        state->pause_epoch = (c.manual || c.game) ? 1 : 0;
        state->hiding_away = c.away;
        state->obs_only_active = c.obs_only;
        const Json v = view();
        SCOPED_TRACE(c.name);
        EXPECT_EQ(v["catHidden"], c.hidden);
        EXPECT_EQ(v["resumeAvailable"], c.resume);
        EXPECT_EQ(v["hiddenReason"], c.reason);
        EXPECT_EQ(v["blockingReason"], c.blocking);
        EXPECT_EQ(v["manualPause"], c.manual);
    }
}

TEST_F(SettingsViewTest, OneShotRequestsReachOnlyTheNextView) {
    open_news_request() = true;
    open_news_request() = true;
    open_invite_request() = true;
    Json first = view();
    EXPECT_TRUE(first["openNews"].get<bool>());
    EXPECT_TRUE(first["openInvite"].get<bool>());
    Json second = view();
    EXPECT_FALSE(second["openNews"].get<bool>());
    EXPECT_FALSE(second["openInvite"].get<bool>());
}

TEST_F(SettingsViewTest, ObsUrlWhileTheServerRuns) {
    EXPECT_TRUE(view()["obsUrl"].is_null());
    ASSERT_TRUE(set("obsEnabled", true));
    const uint16_t port = (*state->obs_server.lock())->port();
    EXPECT_EQ(view()["obsUrl"], "http://127.0.0.1:" + std::to_string(port) + "/obs");
}

TEST_F(SettingsViewTest, OnlyTheSettingsWindowMayAsk) {
    EXPECT_EQ(build_settings_view("main", app, *state, services), std::unexpected(std::string("forbidden")));
    EXPECT_EQ(settings_fish_connected("main", services), std::unexpected(std::string("forbidden")));
    services.fish_alive = [] { return true; };
    EXPECT_EQ(settings_fish_connected("settings", services), true);
}

TEST(SettingsSignals, HiddenReasonPrefersTheGameEscort) {
    auto state = testing::make_state();
    state->obs_only_active = true;
    state->fullscreen_hidden = true;
    EXPECT_EQ(hidden_reason_key(*state, true), "autoPauseActive");
    EXPECT_EQ(hidden_reason_key(*state, false), "obsHidden");
    state->obs_only_active = false;
    EXPECT_EQ(hidden_reason_key(*state, false), "fullscreenHidden");
    state->fullscreen_hidden = false;
    EXPECT_EQ(hidden_reason_key(*state, false), "catHidden");
}

TEST(MeritRules, MilestonesAndLink) {
    const std::pair<uint32_t, std::optional<uint32_t>> milestones[] = {
        {0, 1}, {1, 5}, {4, 5}, {29, 30}, {199, 200}, {200, std::nullopt}, {UINT32_MAX, std::nullopt}};
    for (auto [count, next] : milestones) EXPECT_EQ(next_merit_milestone(count), next) << count;
    EXPECT_FALSE(invite_link(std::nullopt));
    EXPECT_EQ(invite_link("ABCD2345"), "https://service.zephlin.app/?ref=ABCD2345");
}

TEST(FishHeartbeat, FreshOnlyWithAllFourMembersRight) {
    const uint64_t now = 1'000'000;
    auto fish = [](std::string v, std::string ts, std::string pid, std::string tank) {
        return R"({"v":)" + v + R"(,"ts":)" + ts + R"(,"pid":)" + pid + R"(,"tank":)" + tank + R"(,"state":"whatever"})";
    };
    const std::string tank = R"({"x":-5,"y":0,"w":300,"h":200})";
    EXPECT_TRUE(fish_heartbeat_text_alive(fish("1", "999000", "42", tank), now));
    EXPECT_TRUE(fish_heartbeat_text_alive(fish("1", "997000", "42", tank), now));
    const std::vector<std::string> dead = {
        fish("2", "999000", "42", tank), fish("1", "996999", "42", tank), fish("1", "1000001", "42", tank),
        fish("1", "999000", "0", tank), fish("1", "999000", "42", R"({"x":0,"y":0,"w":0,"h":200})"),
        fish("1", "999000", "42", R"({"x":0,"y":0,"w":300})"), fish("1", "-1", "42", tank), fish("1", "999000", "1.5", tank),
        "{\"v\":1", "[]", "", std::string(4097, ' '),
    };
    for (const std::string& text : dead) EXPECT_FALSE(fish_heartbeat_text_alive(text, now)) << text.substr(0, 80);
}

// The sync folder is shared: a FIFO under the heartbeat's name reads as no
// heartbeat at once instead of stalling the settings window.
TEST(FishHeartbeat, AFifoInItsPlaceIsNoHeartbeat) {
    testing::TempFolder sync;
    ASSERT_EQ(::mkfifo((sync.path() / "fish-glass.json").c_str(), 0600), 0);
    EXPECT_FALSE(fish_heartbeat_alive(sync.path(), 1'000'000));
}

}  // namespace
}  // namespace zephlin
