#include <thread>

#include "shell/bridge_script.h"
#include "shell_fixture.h"

namespace zephlin::shell {
namespace {

using testing::Answer;
using testing::rejected;
using testing::resolved;
using testing::ShellFixture;

TEST(ShellStart, CreatesTheDeclaredCatWindowHiddenWithItsLook) {
    bool setup_ran = false;
    ShellHooks hooks;
    hooks.setup = [&](Shell& shell) -> std::expected<void, std::string> {
        // Setup sees the declared window, not yet shown.
        auto main = shell.window("main");
        EXPECT_TRUE(main && !main->is_visible());
        setup_ran = true;
        return {};
    };
    ShellFixture f(hooks);
    EXPECT_TRUE(setup_ran);
    const auto& o = f.fake->window("main")->options();
    EXPECT_EQ(o.url, "zephlin://localhost/index.html");
    EXPECT_EQ(o.title, "Zephlin");
    EXPECT_EQ(o.width, 396);
    EXPECT_EQ(o.height, 402);
    EXPECT_FALSE(o.position.has_value());
    EXPECT_FALSE(o.resizable);
    EXPECT_FALSE(o.maximizable);
    EXPECT_TRUE(o.minimizable);
    EXPECT_TRUE(o.closable);
    EXPECT_FALSE(o.decorations);
    EXPECT_TRUE(o.transparent);
    EXPECT_TRUE(o.always_on_top);
    EXPECT_TRUE(o.skip_taskbar);
    EXPECT_FALSE(o.visible);
    EXPECT_FALSE(o.focus_on_show);
    // The page interface carries this run's key and the window's own label.
    EXPECT_NE(o.init_script.find('"' + f.shell->invoke_key() + '"'), std::string::npos);
    EXPECT_NE(o.init_script.find("var LABEL = \"main\""), std::string::npos);
    EXPECT_EQ(f.shell->invoke_key().size(), 32u);
}

TEST(ShellStart, ConfigurationIdentity) {
    AppContext c = build_app_context(AssetSource{});
    EXPECT_EQ(c.identifier, "com.zephlin.desktop");
    EXPECT_EQ(c.package.product_name, "Zephlin");
    EXPECT_EQ(c.package.package_name, "zephlin");
    EXPECT_EQ(c.package.version.to_string(), "0.1.26");
    EXPECT_TRUE(c.package.description.starts_with("Zephlin\xEF\xBC\x9A"));
    ASSERT_EQ(c.windows.size(), 1u);
    EXPECT_FALSE(c.content_security_policy.has_value());
}

TEST(ShellStart, SetupErrorEndsTheProgram) {
    ShellHooks hooks;
    hooks.setup = [](Shell&) -> std::expected<void, std::string> { return std::unexpected("tray failed"); };
    EXPECT_DEATH(ShellFixture f(hooks), "tray failed");
}

}  // namespace
}  // namespace zephlin::shell

namespace zephlin::asset_fixture {
const AssetTable& asset_table();
}

namespace zephlin::shell {
namespace {

TEST(ShellStart, PagesComeFromTheAssetTable) {
    ShellFixture f({}, ShellFixture::program_context(asset_source(asset_fixture::asset_table())));
    auto page = f.fake->request("/settings?x=1");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html");
    EXPECT_EQ(page.body, *asset_fixture::asset_table().get("/settings.html"));
}

TEST(ShellStart, AssetsAreServedThroughTheScheme) {
    AppContext context = ShellFixture::program_context([](std::string_view path) {
        return platform::SchemeResponse{200, "text/plain", "asked " + std::string(path)};
    });
    ShellFixture f({}, std::move(context));
    EXPECT_TRUE(f.fake->scheme_registered());
    EXPECT_EQ(f.fake->request("/index.html").body, "asked /index.html");
}

// Admission of one call, in order: key and origin (dropped unanswered), the permission table,
// then the invoke hook ("not found" when it does not know the name).
TEST(ShellAdmission, OrderOfChecks) {
    std::vector<std::string> seen;
    ShellHooks hooks;
    hooks.invoke = [&](Invocation& call) {
        if (call.name != "renderer_ready" && call.name != "settings_get") return false;
        seen.push_back(call.window->label() + ":" + call.name + ":" + call.args.dump());
        call.reply.resolve(Json{{"ok", call.name}});
        return true;
    };
    ShellFixture f(hooks);
    const std::string wrong_key(32, '0');
    struct Case {
        std::string label, name;
        std::optional<std::string> key, url;
        std::optional<Answer> expected;
    };
    const std::vector<Case> cases{
        {"main", "renderer_ready", wrong_key, {}, std::nullopt},
        {"main", "renderer_ready", "", {}, std::nullopt},
        {"main", "renderer_ready", {}, "https://example.com/index.html", std::nullopt},
        {"main", "renderer_ready", {}, "zephlin://localhostevil/index.html", std::nullopt},
        {"main", "settings_get", {}, {}, rejected("Command settings_get not allowed by ACL")},
        {"main", "renderer_redy", {}, {}, rejected("Command renderer_redy not allowed by ACL")},
        {"main", "open_shop", {}, {}, rejected("Command open_shop not found")},
        {"main", "list_workshop_skins", {}, {}, rejected("Command list_workshop_skins not found")},
        {"settings", "settings_get", {}, {}, resolved(Json{{"ok", "settings_get"}})},
        {"main", "renderer_ready", {}, {}, resolved(Json{{"ok", "renderer_ready"}})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.call(c.label, c.name, Json{{"a", 1}}, c.key, c.url), c.expected) << c.label << " " << c.name;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"settings:settings_get:{\"a\":1}", "main:renderer_ready:{\"a\":1}"}));
}

TEST(ShellAdmission, MalformedMessagesAreDropped) {
    int calls = 0;
    ShellHooks hooks;
    hooks.invoke = [&](Invocation&) { ++calls; return true; };
    ShellFixture f(hooks);
    auto& main = f.page("main");
    const std::string key = f.shell->invoke_key();
    for (const std::string& body : {std::string("not json"), std::string("[1,2]"),
                                   Json{{"key", key}, {"id", "7"}, {"name", "renderer_ready"}}.dump(),
                                   Json{{"key", key}, {"id", 7}, {"name", 5}}.dump(),
                                   Json{{"key", 5}, {"id", 7}, {"name", "renderer_ready"}}.dump()}) {
        main.post_from_page(body, f.origin() + "/index.html");
    }
    f.fake->run_pending();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(main.evaluated().empty());
}

TEST(ShellAdmission, ShellOperationGrantsFollowTheWindow) {
    ShellFixture f;
    struct Case {
        std::string label, name;
        bool allowed;
    };
    const std::vector<Case> cases{
        {"main", std::string(kOpListen), true},          {"settings", std::string(kOpListen), true},
        {"invite", std::string(kOpListen), true},        {"name", std::string(kOpListen), false},
        {"main", std::string(kOpStartDragging), true},   {"hide-folder", std::string(kOpStartDragging), true},
        {"settings", std::string(kOpStartDragging), false}, {"invite", std::string(kOpStartDragging), false},
        {"settings", std::string(kOpCloseWindow), false}, {"invite", std::string(kOpCloseWindow), false},
    };
    for (const Case& c : cases) {
        auto answer = f.call(c.label, c.name, Json{{"event", "x"}, {"id", 1}});
        ASSERT_TRUE(answer.has_value()) << c.label << " " << c.name;
        EXPECT_EQ(answer->ok, c.allowed) << c.label << " " << c.name << " " << answer->value;
        if (!c.allowed) {
            EXPECT_EQ(answer->value, "Command " + c.name + " not allowed by ACL");
        }
    }
    EXPECT_EQ(f.fake->window("main")->drag_count(), 1);
    f.page("stats");
    f.call("stats", std::string(kOpCloseWindow));
    EXPECT_EQ(f.shell->window("stats"), nullptr);  // closed itself
}

TEST(ShellAdmission, ReplyIsAnsweredOnceAndNotAcrossAReload) {
    Reply kept;
    ShellHooks hooks;
    hooks.invoke = [&](Invocation& call) {
        kept = call.reply;
        return true;
    };
    ShellFixture f(hooks);
    f.ready("main");
    EXPECT_EQ(f.call("main", "renderer_ready"), std::nullopt);
    uint64_t id = f.next_id;
    std::thread([&] {
        kept.resolve(1);
        kept.reject(2);
    }).join();
    f.fake->run_pending();
    EXPECT_EQ(f.answer_for("main", id), resolved(1));

    EXPECT_EQ(f.call("main", "renderer_ready"), std::nullopt);
    f.page("main").start_page_load();
    f.page("main").clear_evaluated();
    f.ready("main");
    kept.resolve(3);
    f.fake->run_pending();
    EXPECT_TRUE(f.page("main").evaluated().empty());
}

TEST(ShellEvents, ListenersGetAppWideEventsAndTheirTargetsOnly) {
    ShellFixture f;
    f.ready("main");
    f.ready("settings");
    ASSERT_EQ(f.call("main", std::string(kOpListen), Json{{"event", "appearance"}, {"id", 1}}), resolved(1));
    ASSERT_EQ(f.call("settings", std::string(kOpListen), Json{{"event", "appearance"}, {"id", 1}}), resolved(1));
    ASSERT_EQ(f.call("main", std::string(kOpListen), Json{{"event", "appearance"}, {"target", "settings"}, {"id", 2}}),
              resolved(2));
    f.page("main").clear_evaluated();
    f.page("settings").clear_evaluated();

    f.shell->emit("appearance", Json{{"n", 1}});
    f.shell->emit_to("main", "appearance", 2);
    f.shell->emit_to("settings", "appearance", 3);
    f.shell->emit("other", 4);

    auto main_events = f.events("main");
    ASSERT_EQ(main_events.size(), 3u);
    EXPECT_EQ(main_events[0].first, Json::parse("[1,2]"));
    EXPECT_EQ(main_events[0].second, Json::parse(R"({"event":"appearance","windowLabel":"main","payload":{"n":1}})"));
    EXPECT_EQ(main_events[1].first, Json::parse("[1]"));
    EXPECT_EQ(main_events[1].second["payload"], 2);
    EXPECT_EQ(main_events[2].first, Json::parse("[2]"));
    EXPECT_EQ(main_events[2].second["payload"], 3);
    auto settings_events = f.events("settings");
    ASSERT_EQ(settings_events.size(), 2u);
    EXPECT_EQ(settings_events[1].second["payload"], 3);

    // Unlisten, and a reload, drop listeners.
    ASSERT_EQ(f.call("main", std::string(kOpUnlisten), Json{{"id", 1}}), resolved(nullptr));
    f.page("settings").start_page_load();
    f.page("main").clear_evaluated();
    f.page("settings").clear_evaluated();
    f.shell->emit("appearance", 5);
    f.shell->emit_to("settings", "appearance", 6);
    // Main keeps its listener for the settings window's events, which also takes app-wide ones.
    ASSERT_EQ(f.events("main").size(), 2u);
    EXPECT_EQ(f.events("main")[0].first, Json::parse("[2]"));
    EXPECT_EQ(f.events("main")[0].second["payload"], 5);
    EXPECT_EQ(f.events("main")[1].second["payload"], 6);
    EXPECT_TRUE(f.page("settings").evaluated().empty());
}

TEST(ShellEvents, ListenWithBadArgumentsIsRejected) {
    ShellFixture f;
    EXPECT_EQ(f.call("main", std::string(kOpListen), Json{{"id", 1}}),
              rejected("command shell:event|listen missing required key event"));
    EXPECT_EQ(f.call("main", std::string(kOpListen), Json{{"event", 3}, {"id", 1}}),
              rejected("invalid args `event` for command `shell:event|listen`: invalid type: a number, expected a string"));
}

TEST(ShellEvents, EmitsFromManyThreadsKeepEachCallersOrderAndNeverWait) {
    ShellFixture f;
    f.ready("main");
    ASSERT_EQ(f.call("main", std::string(kOpListen), Json{{"event", "key"}, {"id", 1}}), resolved(1));
    f.page("main").clear_evaluated();
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                if (i % 2) f.shell->emit("key", Json{{"t", t}, {"i", i}});
                else f.shell->evaluate("main", "/*" + std::to_string(t) + ":" + std::to_string(i) + "*/");
            }
        });
    }
    for (auto& t : threads) t.join();
    f.fake->run_pending();
    std::vector<int> last(kThreads, -1);
    size_t count = 0;
    static const std::regex comment(R"(^/\*(\d+):(\d+)\*/$)");
    for (const std::string& script : f.page("main").evaluated()) {
        int t, i;
        std::smatch m;
        if (std::regex_match(script, m, comment)) {
            t = std::stoi(m[1]);
            i = std::stoi(m[2]);
        } else {
            auto message = Json::parse(script.substr(script.find(",{") + 1, script.size() - script.find(",{") - 3));
            t = message["payload"]["t"];
            i = message["payload"]["i"];
        }
        EXPECT_GT(i, last[t]);
        last[t] = i;
        ++count;
    }
    EXPECT_EQ(count, size_t(kThreads * kEach));
}

TEST(ShellEvaluate, ScriptsWaitUntilThePageIsReady) {
    ShellFixture f;
    f.shell->evaluate("main", "a()");
    f.shell->window("main")->evaluate("b()");
    f.fake->run_pending();
    EXPECT_TRUE(f.page("main").evaluated().empty());
    f.ready("main");
    EXPECT_EQ(f.page("main").evaluated(), (std::vector<std::string>{"a()", "b()"}));
    f.page("main").start_page_load();
    f.shell->evaluate("main", "c()");
    EXPECT_EQ(f.page("main").evaluated().size(), 2u);
    f.ready("main");
    EXPECT_EQ(f.page("main").evaluated().back(), "c()");
}

TEST(ShellWindows, OperationsFromOtherThreadsArePostedAndSkippedOnceTheWindowIsGone) {
    std::vector<std::string> events;
    ShellHooks hooks;
    hooks.window_event = [&](ShellWindow& w, const platform::WindowEvent& e) {
        events.push_back(w.label() + ":" + std::to_string(int(e.kind)));
    };
    ShellFixture f(hooks);
    auto main = f.shell->window("main");
    std::thread([&] {
        main->show();
        main->set_outer_position(10, 20);
    }).join();
    EXPECT_FALSE(main->is_visible());  // not yet: posted
    f.fake->run_pending();
    EXPECT_TRUE(main->is_visible());
    EXPECT_EQ(main->outer_position(), (platform::Point{10, 20}));
    EXPECT_EQ(main->inner_size(), (platform::Size{396, 402}));

    f.page("stats");
    auto stats = f.shell->window("stats");
    stats->close();
    f.fake->run_pending();
    EXPECT_FALSE(stats->exists());
    EXPECT_EQ(f.shell->window("stats"), nullptr);
    std::thread([&] { stats->show(); }).join();
    f.fake->run_pending();
    EXPECT_FALSE(stats->is_visible());
    EXPECT_EQ(events, (std::vector<std::string>{"main:0", "stats:7"}));
}

TEST(ShellExit, RequestsCanBeHeldBackAndCarryTheirCode) {
    std::vector<std::optional<int>> requests;
    bool hold = true;
    ShellHooks hooks;
    hooks.exit_requested = [&](ExitRequest& r) {
        requests.push_back(r.code);
        if (hold) r.prevent();
    };
    ShellFixture f(hooks);
    f.fake->request_exit_from_system();  // SIGTERM, session end
    std::thread([&] { f.shell->request_exit(3); }).join();
    f.fake->run_pending();
    EXPECT_EQ(requests, (std::vector<std::optional<int>>{std::nullopt, 3}));
    EXPECT_EQ(f.fake->quit_code(), std::nullopt);
    hold = false;
    f.shell->request_exit(3);
    f.fake->run_pending();
    EXPECT_EQ(f.fake->quit_code(), 3);
}

TEST(ShellExit, ClosingTheLastWindowAsksToExit) {
    int requests = 0;
    ShellHooks hooks;
    hooks.exit_requested = [&](ExitRequest& r) { ++requests; r.prevent(); };
    ShellFixture f(hooks);
    f.page("settings");
    f.shell->window("settings")->close();
    f.fake->run_pending();
    EXPECT_EQ(requests, 0);
    f.shell->window("main")->close();
    f.fake->run_pending();
    EXPECT_EQ(requests, 1);
}

TEST(ShellMenus, TrayAndMenuEventsReachTheirHandlers) {
    std::vector<std::string> ids;
    ShellHooks hooks;
    hooks.menu_event = [&](const std::string& id) { ids.push_back(id); };
    ShellFixture f(hooks);
    int clicks = 0;
    auto tray = f.shell->create_tray({.id = "main-tray", .menu = {platform::MenuItem::action("action:quit", "Quit")}},
                                     [&](const platform::TrayEvent&) { ++clicks; });
    ASSERT_TRUE(tray.has_value());
    EXPECT_FALSE(f.shell->create_tray({.id = "main-tray"}, {}).has_value());
    EXPECT_EQ(f.shell->tray("main-tray"), *tray);
    f.fake->tray()->click({});
    f.fake->activate_menu_item("action:quit");
    f.shell->popup_menu(*f.shell->window("main"), {platform::MenuItem::separator()});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(ids, std::vector<std::string>{"action:quit"});
    ASSERT_EQ(f.fake->popups().size(), 1u);
    EXPECT_EQ(f.fake->popups()[0].window_label, "main");
}

}  // namespace
}  // namespace zephlin::shell

namespace zephlin::shell {
namespace {

TEST(ShellLifetime, RepliesAndWindowsOutlivingTheShellDoNothing) {
    Reply kept;
    std::shared_ptr<ShellWindow> window;
    {
        ShellHooks hooks;
        hooks.invoke = [&](Invocation& call) {
            kept = call.reply;
            return true;
        };
        testing::ShellFixture f(hooks);
        f.call("main", "renderer_ready");
        window = f.shell->window("main");
    }
    std::thread([&] {
        kept.resolve(1);
        window->show();
        window->evaluate("x()");
        EXPECT_FALSE(window->exists());
        EXPECT_FALSE(window->outer_position().has_value());
    }).join();
    window->hide();  // on the thread that ran the shell
}

}  // namespace
}  // namespace zephlin::shell

namespace zephlin::shell {
namespace {

TEST(ShellWindows, AWindowsOwnHandlerRunsBeforeTheHookForAll) {
    std::vector<std::string> seen;
    ShellHooks hooks;
    hooks.window_event = [&](ShellWindow& w, const platform::WindowEvent& e) {
        seen.push_back("all:" + w.label() + ":" + std::to_string(e.position.x));
    };
    testing::ShellFixture f(hooks);
    f.shell->window("main")->set_event_handler([&](ShellWindow& w, const platform::WindowEvent& e) {
        seen.push_back("own:" + w.label() + ":" + std::to_string(e.position.x));
    });
    f.page("stats");
    f.fake->window("main")->system_move({1500, 20});
    f.fake->window("stats")->system_move({7, 0});
    EXPECT_EQ(seen, (std::vector<std::string>{"own:main:1500", "all:main:1500", "all:stats:7"}));
}

}  // namespace
}  // namespace zephlin::shell
