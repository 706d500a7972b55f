#include "app/exit_sequence.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/app_state.h"
#include "app/settings_store.h"
#include "app/setup.h"
#include "app/texts.h"
#include "app/ui_language.h"
#include "commands/main_window_commands.h"
#include "obs/obs_app.h"
#include "shell/shell_fixture.h"
#include "support/test_support.h"

namespace zephlin {
namespace {

using testing::TempFolder;

namespace fs = std::filesystem;
using shell::testing::ShellFixture;
using shell::testing::resolved;

// The shell on the fake platform with the exit handler installed, a registered
// state, and the windows a running program may have.
struct ExitFixture {
    TempFolder dir;
    ProgramHandle* app_ptr = nullptr;
    ShellFixture f{shell::ShellHooks{.exit_requested = [this](shell::ExitRequest& r) {
        if (app_ptr) on_exit_requested(*app_ptr, r);
    }}};
    ProgramHandle app{*f.shell};
    std::shared_ptr<AppState> state;

    ExitFixture() {
        app_ptr = &app;
        set_ui_language("en");
        state = std::make_shared<AppState>(dir.path() / "settings.json", dir.path() / "activity.json", "http://127.0.0.1:9",
                                           std::nullopt, default_settings());
        *state->activity_totals.lock() = std::make_shared<Totals>();
        app.register_state(state);
        f.ready("main");
        EXPECT_EQ(f.call("main", std::string(shell::kOpListen), Json{{"event", "app-exiting"}, {"id", 1}}), resolved(1));
        f.page("settings");
        f.page("stats");
    }

    // Runs the handler as the shell would for a request with this code.
    bool request(std::optional<int> code) {
        shell::ExitRequest r{code};
        on_exit_requested(app, r);
        f.fake->run_pending();
        return r.prevented;
    }
    std::vector<Json> farewells() {
        std::vector<Json> out;
        for (auto& [ids, message] : f.events("main"))
            if (message["event"] == "app-exiting") out.push_back(message["payload"]);
        return out;
    }
    std::vector<int32_t> codes_sent() {
        std::vector<int32_t> out;
        while (auto c = state->leaderboard_tx->try_recv()) out.push_back(*c);
        return out;
    }
};

TEST(ExitSequence, FirstRequestIsHeldBackAndHandedToTheLeaderboardThread) {
    struct Case {
        const char* name;
        bool visible;
        bool hiding_away;
        std::optional<int> code;
        bool prevented;
        bool farewell;
        int32_t sent;
        bool headless = false;  // no one sees a window
    };
    const Case cases[] = {
        {"quit with the cat in sight", true, false, 0, true, true, 0},
        {"a request without a code", true, false, std::nullopt, true, true, 0},
        {"the first request's code is kept", true, false, 3, true, true, 3},
        {"the cat hidden by the user", false, false, 0, true, false, 0},
        {"the cat away hiding in a folder", true, true, 0, true, false, 0},
        {"the pass-through code", true, false, kPassThroughExitCode, false, true, kPassThroughExitCode},
        {"headless: the shown window counts as not visible", true, false, 0, true, false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExitFixture x;
        x.f.fake->set_windows_on_screen(!c.headless);
        if (c.visible) x.f.shell->window("main")->show();
        x.state->hiding_away = c.hiding_away;
        x.f.fake->run_pending();
        auto server = start_obs_server(*x.state, ObsServerOptions{.ports = {}});
        ASSERT_TRUE(server);
        *x.state->obs_server.lock() = *server;
        std::weak_ptr<ObsServer> running = *server;
        server->reset();

        EXPECT_EQ(x.request(c.code), c.prevented);
        EXPECT_TRUE(x.state->shutting_down);
        EXPECT_TRUE(running.expired());  // the OBS source is stopped
        EXPECT_EQ(x.state->farewell_running, c.farewell);
        auto farewells = x.farewells();
        if (c.farewell) {
            ASSERT_EQ(farewells.size(), 1u);
            EXPECT_EQ(farewells[0], Json::parse(farewell_payload()));
            EXPECT_EQ(farewell_payload(), R"({"message":")" + std::string(ui_texts().farewell) + R"(","durationMs":5000})");
        } else {
            EXPECT_TRUE(farewells.empty());
        }
        EXPECT_EQ(x.codes_sent(), std::vector<int32_t>{c.sent});
        // The side windows are closed; the cat's window stays for its farewell.
        EXPECT_EQ(x.f.fake->window("settings"), nullptr);
        EXPECT_EQ(x.f.fake->window("stats"), nullptr);
        EXPECT_NE(x.f.fake->window("main"), nullptr);
    }
}

TEST(ExitSequence, LaterRequestsDoNothingMore) {
    ExitFixture x;
    x.f.shell->window("main")->show();
    x.f.fake->run_pending();
    EXPECT_TRUE(x.request(0));
    EXPECT_TRUE(x.request(4));  // still held back, but nothing runs again
    EXPECT_EQ(x.codes_sent(), std::vector<int32_t>{0});
    EXPECT_EQ(x.farewells().size(), 1u);

    // Once the leaderboard thread allows the exit, requests go through untouched.
    x.state->exit_allowed = true;
    EXPECT_FALSE(x.request(0));
    EXPECT_TRUE(x.codes_sent().empty());
}

TEST(ExitHandOver, TheLeaderboardThreadEndsTheProgramWithTheFirstCode) {
    ExitFixture x;
    x.f.shell->window("main")->show();
    x.f.fake->run_pending();
    (*x.state->activity_totals.lock())->dirty = true;
    x.f.shell->request_exit(5);
    x.f.fake->run_pending();
    ASSERT_FALSE(x.f.fake->quit_code());  // held back

    // The leaderboard thread takes the code; the page says its farewell is over.
    auto code = x.state->leaderboard_tx->try_recv();
    ASSERT_EQ(code, 5);
    EXPECT_EQ(exit_animation_done(*x.state), Json(nullptr));
    FakeClock clock;
    net::RecordedTransport transport;
    LeaderboardDeps deps{.host = make_leaderboard_host(x.app, x.state),
                         .activity_path = x.state->activity_path,
                         .api_base = x.state->api_base,
                         .clock = clock,
                         .transport = transport,
                         .log = [](std::string_view) {},
                         .start_thread = start_detached_thread};
    const auto start = clock.mono_now();
    leaderboard_exit_handover(*code, deps);
    x.f.fake->run_pending();

    EXPECT_EQ(x.f.fake->quit_code(), 5);
    EXPECT_EQ(clock.mono_now() - start, std::chrono::steady_clock::duration(0));  // nothing left to wait for
    EXPECT_TRUE(x.state->exit_allowed);
    EXPECT_TRUE(fs::exists(x.state->activity_path));  // the totals were saved first
}

TEST(ExitHandOver, APendingDebouncedSaveIsWrittenBeforeTheEnd) {
    for (bool pending : {true, false}) {
        SCOPED_TRACE(pending);
        ExitFixture x;
        x.app.settings_save_pending = [pending] { return pending; };
        x.state->shared_settings->write()->x = 42.5;
        make_leaderboard_host(x.app, x.state)->end_program(0);
        x.f.fake->run_pending();
        EXPECT_EQ(x.f.fake->quit_code(), 0);
        auto saved = load_settings(x.state->settings_path);
        EXPECT_EQ(saved.has_value(), pending);
        if (saved) {
            EXPECT_EQ(saved->x, 42.5);
        }
    }
}

TEST(ExitHandOver, SaveTrackerKnowsWhenARequestIsNotWrittenYet) {
    using Next = SaveRequestSource::Next;
    auto channel = std::make_shared<SaveChannel>();
    SaveRequestTracker saves(channel);
    EXPECT_FALSE(saves.pending());
    channel->send({});
    EXPECT_TRUE(saves.pending());  // queued
    ASSERT_EQ(saves.wait(std::nullopt), Next::request);
    EXPECT_TRUE(saves.pending());  // taken, the quiet period runs
    ASSERT_EQ(saves.wait(std::chrono::milliseconds(1)), Next::quiet);
    EXPECT_TRUE(saves.pending());  // being written
    channel->close();
    ASSERT_EQ(saves.wait(std::nullopt), Next::closed);  // the saver is back waiting: written
    EXPECT_FALSE(saves.pending());
}

}  // namespace
}  // namespace zephlin
