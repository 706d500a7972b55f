// The tray icon, the app menu's actions, the side windows and the name commands, driven
// through the real setup on the fake platform.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app_state.h"
#include "app/autostart.h"
#include "app/pause_state.h"
#include "app/settings_store.h"
#include "app/setup.h"
#include "base/system_services.h"
#include "commands/cat_name.h"
#include "commands/dispatcher.h"
#include "commands/menu_actions.h"
#include "commands/settings_signals.h"
#include "commands/tray_icon.h"
#include "desktop/settings_window_placement.h"
#include "shell/shell_fixture.h"
#include "support/skin_signer.h"
#include "support/set_up_program.h"
#include "support/ui_language_state.h"

namespace zephlin {
namespace {

namespace fs = std::filesystem;
using shell::testing::ShellFixture;
using shell::testing::rejected;
using shell::testing::resolved;

// A fresh or prepared profile, the program set up on it, and the services it reaches.
struct Program {
    explicit Program(std::optional<Settings> stored = std::nullopt) {
        if (stored) {
            EXPECT_TRUE(save_settings(dir / "settings.json", *stored));
        }
        auto hooks = testing::set_up_program_hooks(app, spawner, dir);
        hooks.menu_event = [this](const std::string& id) { run_menu_action(*app, id); };
        f = std::make_unique<ShellFixture>(std::move(hooks));
        install_system_services(&services_);
    }
    ~Program() {
        install_system_services(nullptr);
        *tray_click_slot().lock() = std::nullopt;
        open_invite_request() = false;
        open_news_request() = false;
    }

    AppState& state() { return *app->managed_state(); }
    Settings live() { return state().shared_settings->snapshot(); }
    Settings on_disk() { return load_settings(dir / "settings.json").value_or(Settings{}); }
    platform::FakeTray& tray() { return *f->fake->tray(); }
    const platform::Menu& tray_menu() { return tray().options().menu; }
    void act(const std::string& id) {
        run_menu_action(*app, id);
        f->fake->run_pending();
    }
    void listen(const std::string& label, const std::vector<std::string>& events) {
        for (const auto& e : events) {
            const int id = ++listener;
            EXPECT_EQ(f->call(label, std::string(shell::kOpListen), Json{{"event", e}, {"id", id}}), resolved(id));
        }
    }
    std::vector<std::pair<std::string, Json>> events(const std::string& label) {
        std::vector<std::pair<std::string, Json>> out;
        for (auto& [ids, message] : f->events(label)) out.emplace_back(message["event"], message["payload"]);
        return out;
    }
    std::vector<std::string> opened() { return services_.opened(); }
    // True once a message box was shown, within `limit`: work on threads of its own (the update
    // check) reports that way, and must be done before the program it reports to goes away.
    bool message_box_within(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (services_.message_boxes().empty()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    testing::TempFolder temp;
    fs::path dir = temp.path();
    testing::TempFolder config;
    testing::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().string()};
    testing::NoThreads spawner;
    std::unique_ptr<ProgramHandle> app;
    std::unique_ptr<ShellFixture> f;
    RecordingSystemServices services_;
    int listener = 0;
};

Settings named(std::string name) {
    Settings s = default_settings();
    s.catName = std::move(name);
    return s;
}

class TrayProgram : public testing::UiLanguageState {};

TEST_F(TrayProgram, FirstStartBuildsTheTrayAndOpensTheNameWindow) {
    Program p;
    const auto& options = p.tray().options();
    EXPECT_EQ(options.id, "main-tray");
    EXPECT_EQ(options.tooltip, "Zephlin (right-click for menu)");
    EXPECT_FALSE(options.menu_on_left_click);
    EXPECT_EQ(options.icon.width, 512u);
    EXPECT_EQ(options.icon.height, 512u);
    EXPECT_EQ(options.menu.size(), 10u);

    auto* name = p.f->fake->window("name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->options().url, "zephlin://localhost/name.html");
    EXPECT_EQ(name->options().title, "Zephlin");
    EXPECT_EQ(std::make_pair(name->options().width, name->options().height), std::make_pair(400.0, 340.0));
    EXPECT_TRUE(name->options().centered);
    EXPECT_FALSE(name->options().maximizable);

    // A rename request while it is open brings the same window forward.
    p.act("action:cat-name");
    EXPECT_EQ(p.f->fake->window("name"), name);
    EXPECT_EQ(name->unminimize_count(), 1);
}

TEST_F(TrayProgram, NamedCatHasItsTooltipAndNoNameWindow) {
    Program p(named("Mochi"));
    EXPECT_EQ(p.tray().options().tooltip, "Zephlin \xC2\xB7 Mochi");
    EXPECT_EQ(p.f->fake->window("name"), nullptr);
}

TEST_F(TrayProgram, TogglesFlipSaveAndRebuild) {
    struct Case {
        std::string id;
        std::function<bool(const Settings&)> changed;
        std::vector<std::string> events;  // to the main page
    };
    const Case cases[] = {
        {"toggle:clickThrough", [](const Settings& s) { return s.clickThrough; }, {}},
        {"toggle:labels", [](const Settings& s) { return !s.showLabels; }, {"labels"}},
        {"toggle:hideFullscreen", [](const Settings& s) { return !s.hideFullscreen; }, {}},
        {"toggle:autoUpdate", [](const Settings& s) { return !s.autoUpdate; }, {}},
        {"toggle:hideSeek", [](const Settings& s) { return !s.hideSeek; }, {}},
        {"reminder:30", [](const Settings& s) { return s.reminderMinutes == 30; }, {}},
        {"preset:1", [](const Settings& s) { return s.preset == 1; }, {"preset"}},
    };
    for (const auto& c : cases) {
        Program p(named("Mochi"));
        p.listen("main", {"labels", "preset", "skin"});
        p.listen("settings", {"settings-changed"});
        p.act(c.id);
        EXPECT_TRUE(c.changed(p.live())) << c.id;
        EXPECT_TRUE(c.changed(p.on_disk())) << c.id;
        std::vector<std::string> names;
        for (auto& [name, payload] : p.events("main")) names.push_back(name);
        EXPECT_EQ(names, c.events) << c.id;
        EXPECT_EQ(p.events("settings").size(), 1u) << c.id;  // every rebuild tells the settings window
    }
    Program p(named("Mochi"));
    p.listen("main", {"labels"});
    p.act("toggle:labels");
    EXPECT_EQ(p.events("main").at(0).second, false);
    p.act("toggle:clickThrough");
    EXPECT_TRUE(p.f->fake->window("main")->state().ignores_cursor);
    EXPECT_EQ(p.tray_menu()[4].text, "Click-through (on)");
    EXPECT_TRUE(p.tray_menu()[4].checked);
}

TEST_F(TrayProgram, MalformedIdsDoNothing) {
    Program p(named("Mochi"));
    p.listen("settings", {"settings-changed"});
    const Settings before = p.live();
    for (const char* id : {"preset:2", "preset:7", "preset:+4", "preset: 4", "preset:", "preset:04x", "reminder:31",
                           "skin:sk_none", "size:huge", "action:settings ", "ACTION:QUIT", "toggle:manualpause", ""}) {
        p.act(id);
        EXPECT_EQ(p.live(), before) << id;
    }
    // "reminder:" with a bad number still saves and rebuilds, leaving the interval alone.
    EXPECT_EQ(p.events("settings").size(), 1u);
    EXPECT_FALSE(p.state().shutting_down);
    EXPECT_EQ(settings_window_anchor().copy(), std::nullopt);
}

TEST_F(TrayProgram, PresetAndSkinChoices) {
    testing::SkinSigner signer;
    Settings s = named("Mochi");
    s.customSkins = {signer.envelope(testing::skin_json("sk_one"))};
    s.activeSkin = "sk_one";
    Program p(s);
    p.listen("main", {"preset", "skin"});

    p.act("preset:4");
    EXPECT_EQ(p.live().preset, 4u);
    EXPECT_FALSE(p.live().activeSkin);
    EXPECT_FALSE(p.on_disk().activeSkin);
    auto cats = p.tray_menu()[3].children;
    EXPECT_TRUE(cats[3].checked);  // preset 4
    EXPECT_FALSE(cats.back().checked);

    p.act("skin:sk_one");
    EXPECT_EQ(p.live().activeSkin, "sk_one");
    auto events = p.events("main");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (std::pair<std::string, Json>{"preset", 4}));
    EXPECT_EQ(events[1].first, "skin");
    EXPECT_EQ(events[1].second["id"], "sk_one");
    EXPECT_TRUE(p.tray_menu()[3].children.back().checked);
}

TEST_F(TrayProgram, SizeChoiceKeepsTheBottomRightCorner) {
    Program p(named("Mochi"));
    p.f->fake->fake_displays().set_monitors({{"A", {0, 0, 3000, 2000}, {0, 0, 3000, 2000}, 96, true}});
    auto* main = p.f->fake->window("main");
    p.f->ready("main");
    main->system_move({1000, 600});
    p.f->fake->run_pending();

    // Small is 238 x 241 (whole logical pixels): from (1000, 600) at 396 x 402 to (1158, 761).
    p.act("size:small");
    Settings s = p.live();
    EXPECT_EQ(s.size, "small");
    EXPECT_EQ(*s.x, 1158);
    EXPECT_EQ(*s.y, 761);
    EXPECT_EQ(p.on_disk().size, "small");
    EXPECT_EQ(main->state().inner_size, (platform::Size{238, 241}));
    EXPECT_EQ(main->state().zoom, 0.6);
    bool zoom_script = false;
    for (const auto& script : main->evaluated())
        zoom_script |= script == "if (window.__zephlinMood) window.__zephlinMood.zoom = 0.6;";
    EXPECT_TRUE(zoom_script);

    // The same size again with no custom scale: nothing at all.
    p.listen("settings", {"settings-changed"});
    p.act("size:small");
    EXPECT_TRUE(p.events("settings").empty());
    // A custom scale stored: the size is applied again and the scale cleared.
    p.state().shared_settings->write()->scale = 0.7;
    p.act("size:small");
    EXPECT_FALSE(p.live().scale);
}

TEST_F(TrayProgram, PauseHideAndResume) {
    set_ui_language("en");
    Program p(named("Mochi"));
    auto* main = p.f->fake->window("main");
    ASSERT_TRUE(main->state().visible);

    p.act("action:hideCat");
    EXPECT_TRUE(p.state().hidden_by_user);
    EXPECT_FALSE(main->state().visible);
    EXPECT_EQ(p.tray_menu()[6].id, "action:resumeCat");
    EXPECT_TRUE(p.tray_menu()[6].enabled);

    p.act("action:resumeCat");
    EXPECT_FALSE(p.state().hidden_by_user);
    EXPECT_TRUE(main->state().visible);
    EXPECT_EQ(p.tray_menu()[6].id, "action:hideCat");

    p.act("toggle:manualPause");
    EXPECT_TRUE(p.state().pause_state.lock()->manual);
    EXPECT_TRUE(p.tray_menu()[5].checked);
    EXPECT_FALSE(main->state().visible);
    p.act("toggle:manualPause");
    EXPECT_FALSE(p.state().pause_state.lock()->manual);
    EXPECT_TRUE(main->state().visible);
}

TEST_F(TrayProgram, AutostartFollowsTheEntryOnDisk) {
    Program p(named("Mochi"));
    ASSERT_FALSE(autostart_enabled());
    p.act("toggle:autostart");
    EXPECT_TRUE(autostart_enabled());
    EXPECT_EQ(p.live().autostart, true);
    // The stored choice says false while the entry exists: the toggle turns it off.
    p.state().shared_settings->write()->autostart = false;
    p.act("toggle:autostart");
    EXPECT_FALSE(autostart_enabled());
    EXPECT_EQ(p.on_disk().autostart, false);
}

TEST_F(TrayProgram, QuitWebsiteAndShop) {
    Program p(named("Mochi"));
    p.act("action:website");
    EXPECT_EQ(p.f->call("main", "open_shop"), resolved(nullptr));
    EXPECT_EQ(p.opened(), (std::vector<std::string>{std::string(kWebsite), std::string(kWebsite) + "/#custom"}));
    EXPECT_EQ(p.f->call("main", "set_tray_icon", {{"dataUrl", "data:image/png;base64,AAAA"}}), resolved(nullptr));
    EXPECT_EQ(p.tray().options().icon.width, 512u);
    p.act("action:quit");
    EXPECT_TRUE(p.state().shutting_down || p.f->fake->quit_code());
}

TEST_F(TrayProgram, SettingsActionAdmission) {
    testing::SkinSigner signer;
    Settings s = named("Mochi");
    s.customSkins = {signer.envelope(testing::skin_json("sk_one"))};
    Program p(s);
    const std::pair<std::string, bool> cases[] = {
        {"toggle:labels", true},       {"action:dock", true},          {"preset:3", true},
        {"preset:2", false},           {"preset:+3", false},           {"preset: 3", false},
        {"preset:", false},            {"size:xs", true},              {"size:XS", false},
        {"size:", false},              {"reminder:45", true},          {"reminder:44", false},
        {"reminder:4294967296", false}, {"skin:sk_one", true},          {"skin:sk_two", false},
        {"action:callCat", false},     {"toggle:manualPause", false},  {"action:settings", false},
        {"action:checkUpdates", true}, {"toggle:autoUpdate", true},    {"action:hideCat", false},
        {"action:resumeCat", true},    {"", false},                    {"toggle:labels ", false},
    };
    for (const auto& [id, admitted] : cases) {
        auto answer = p.f->call("settings", "settings_action", {{"id", id}});
        EXPECT_EQ(answer, admitted ? resolved(nullptr) : rejected("unavailable")) << id;
    }
    // "action:checkUpdates" checks on a thread of its own, which says how the check went.
    EXPECT_TRUE(p.message_box_within(std::chrono::seconds(60)));
    p.state().hiding_away = true;
    EXPECT_EQ(p.f->call("settings", "settings_action", {{"id", "action:callCat"}}), resolved(nullptr));

    EXPECT_EQ(p.f->call("settings", "settings_action", {{"id", "fish-download"}}), resolved(nullptr));
    EXPECT_EQ(p.opened().back(), std::string(kWebsite) + "/fish/");
    p.state().shutting_down = true;
    EXPECT_EQ(p.f->call("settings", "settings_action", {{"id", "fish-download"}}), rejected("forbidden"));
}

TEST_F(TrayProgram, SettingsWindowBesideTheTrayIconOrTheCursor) {
    set_ui_language("en");
    Program p(named("Mochi"));
    p.f->fake->fake_displays().set_monitors({{"A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true}});
    p.f->fake->fake_displays().set_cursor(platform::Point{900, 500});

    // A left click on a 24 x 24 icon at (100, 1040): anchored at the icon.
    p.tray().click({.kind = platform::TrayEvent::Kind::LeftClick, .position = {110, 1050}, .icon_rect = {100, 1040, 124, 1064}});
    p.f->fake->run_pending();
    auto* settings = p.f->fake->window("settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings_window_anchor().copy(), (platform::Rect{100, 1040, 124, 1064}));
    EXPECT_EQ(settings->state().outer_position, (platform::Point{0, 492}));
    EXPECT_EQ(settings->state().outer_size, (platform::Size{740, 540}));
    EXPECT_TRUE(settings->state().visible);
    const auto& o = settings->options();
    EXPECT_EQ(o.title, "Zephlin \xC2\xB7 Settings");
    EXPECT_EQ(o.url, "zephlin://localhost/settings.html");
    EXPECT_TRUE(o.always_on_top && o.skip_taskbar && !o.minimizable && !o.maximizable && !o.visible && !o.focus_on_show);
    EXPECT_TRUE(o.dark_title_bar);
    EXPECT_EQ(std::make_pair(o.min_width, o.min_height), std::make_pair(640.0, 460.0));
    p.listen("settings", {"settings-changed"});

    // A right click, then "Settings…" from the tray menu: the stored click anchors it again.
    p.tray().click({.kind = platform::TrayEvent::Kind::RightClick, .position = {1800, 1050}, .icon_rect = {}});
    p.f->fake->activate_menu_item("action:settings");
    p.f->fake->run_pending();
    EXPECT_EQ(settings_window_anchor().copy(), (platform::Rect{1800, 1050, 1801, 1051}));
    EXPECT_EQ(p.f->fake->window("settings"), settings);  // never a second window
    EXPECT_FALSE(*tray_click_slot().lock());

    // Without a recent click: at the cursor.
    p.act("action:settings");
    EXPECT_EQ(settings_window_anchor().copy(), (platform::Rect{900, 500, 901, 501}));
    EXPECT_EQ(p.events("settings").size(), 2u);

    // A tray that tells where its icon sits (XEmbed): next to the icon, wherever the cursor is;
    // an empty rectangle counts as unknown.
    p.tray().set_rect(platform::Rect{1700, 1044, 1724, 1068});
    p.act("action:settings");
    EXPECT_EQ(settings_window_anchor().copy(), (platform::Rect{1700, 1044, 1724, 1068}));
    p.tray().set_rect(platform::Rect{1700, 1044, 1700, 1044});
    p.act("action:settings");
    EXPECT_EQ(settings_window_anchor().copy(), (platform::Rect{900, 500, 901, 501}));
    p.tray().set_rect(std::nullopt);

    // The cursor cannot be read: no anchor.
    p.f->fake->fake_displays().set_cursor(std::nullopt);
    p.act("action:settings");
    EXPECT_EQ(settings_window_anchor().copy(), std::nullopt);

    // During shutdown nothing is created or moved.
    settings->close();
    p.f->fake->run_pending();
    p.state().shutting_down = true;
    p.act("action:settings");
    EXPECT_EQ(p.f->fake->window("settings"), nullptr);
}

TEST_F(TrayProgram, OpenersFromThePages) {
    Program p(named("Mochi"));
    p.act("action:stats");
    auto* stats = p.f->fake->window("stats");
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->options().title, "My stats");
    EXPECT_EQ(stats->options().url, "zephlin://localhost/stats.html");
    p.act("action:stats");
    EXPECT_EQ(p.f->fake->window("stats"), stats);
    EXPECT_EQ(stats->unminimize_count(), 1);

    EXPECT_EQ(p.f->call("stats", "open_news_settings"), resolved(nullptr));
    EXPECT_FALSE(open_news_request());
    EXPECT_EQ(p.f->fake->window("settings"), nullptr);
    EXPECT_EQ(p.f->call("main", "open_news_settings"), resolved(nullptr));
    EXPECT_TRUE(open_news_request());
    EXPECT_NE(p.f->fake->window("settings"), nullptr);
    EXPECT_EQ(p.f->call("main", "open_referral_settings"), resolved(nullptr));
    EXPECT_TRUE(open_invite_request());

    EXPECT_EQ(p.f->call("main", "open_cat_name"), resolved(nullptr));
    EXPECT_EQ(p.f->fake->window("name"), nullptr);
    EXPECT_EQ(p.f->call("stats", "open_cat_name"), resolved(nullptr));
    EXPECT_NE(p.f->fake->window("name"), nullptr);

    EXPECT_EQ(p.f->call("main", "show_menu"), resolved(nullptr));
    ASSERT_EQ(p.f->fake->popups().size(), 1u);
    EXPECT_EQ(p.f->fake->popups()[0].window_label, "main");
    EXPECT_EQ(p.f->fake->popups()[0].menu.size(), 10u);
}

TEST_F(TrayProgram, NamingTheCat) {
    set_ui_language("en");
    Program p;
    p.listen("main", {"cat-named", "appearance"});
    p.listen("settings", {"settings-changed"});

    // The warning follows where this test program itself lives (a checkout under /tmp warns).
    Json view = Json::parse(R"({"lang":"en","name":null,"offer_autostart":true,"renaming":false})");
    view["warn_autostart"] = is_temporary_install_location();
    EXPECT_EQ(p.f->call("name", "cat_name_config"), resolved(view));
    EXPECT_EQ(p.f->call("settings", "cat_name_config"), rejected("Command cat_name_config not allowed by ACL"));

    for (const char* bad : {"", "192.168.1.1", "<script>x</script>", "Shitake"})
        EXPECT_EQ(p.f->call("name", "set_cat_name", {{"name", bad}, {"autostart", true}}), rejected("invalid")) << bad;
    EXPECT_EQ(p.f->call("name", "set_cat_name", {{"name", std::string(10000, 'x')}}), rejected("invalid"));
    EXPECT_EQ(p.f->call("main", "set_cat_name", {{"name", "Mochi"}}), rejected("Command set_cat_name not allowed by ACL"));
    EXPECT_FALSE(p.live().catName);

    // Accepted: the window closes right after its answer (so the fixture no longer sees it).
    p.f->call("name", "set_cat_name", {{"name", "  Mochi  "}, {"autostart", true}});
    EXPECT_EQ(p.live().catName, "Mochi");
    EXPECT_EQ(p.on_disk().catName, "Mochi");
    EXPECT_EQ(p.live().autostart, true);
    EXPECT_TRUE(autostart_enabled());
    EXPECT_FALSE(p.live().leaderboardName);
    EXPECT_EQ(p.tray().options().tooltip, "Zephlin \xC2\xB7 Mochi");
    auto events = p.events("main");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, "appearance");
    EXPECT_EQ(events[0].second["nametag"]["name"], "Mochi");
    EXPECT_EQ(events[1], (std::pair<std::string, Json>{"cat-named", "My name is Mochi!"}));
    EXPECT_EQ(p.events("settings").size(), 1u);
    EXPECT_EQ(p.f->fake->window("name"), nullptr);

    // From the settings window: the launch-at-login argument is ignored; with the leaderboard
    // joined the leaderboard name follows and a submission is asked for.
    {
        auto live = p.state().shared_settings->write();
        live->autostart.reset();
        live->leaderboardName = "Old";
        live->leaderboardConsentBase = "https://service.zephlin.app";
    }
    EXPECT_EQ(p.f->call("settings", "set_cat_name", {{"name", "Tama"}, {"autostart", false}}), resolved(nullptr));
    EXPECT_FALSE(p.live().autostart);
    EXPECT_EQ(p.live().leaderboardName, "Tama");
    EXPECT_TRUE(p.state().leaderboard_submit_now);
    EXPECT_NE(p.f->fake->window("settings"), nullptr);
}

TEST_F(TrayProgram, FailedSaveKeepsTheOldName) {
    Program p(named("Mochi"));
    fs::remove(p.dir / "settings.json");
    fs::create_directory(p.dir / "settings.json");  // the file cannot be replaced
    EXPECT_EQ(p.f->call("settings", "set_cat_name", {{"name", "Tama"}}), rejected("save"));
    EXPECT_EQ(p.live().catName, "Mochi");
    EXPECT_EQ(p.tray().options().tooltip, "Zephlin \xC2\xB7 Mochi");
}

}  // namespace
}  // namespace zephlin
