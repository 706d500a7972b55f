#include "app/setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>

#include "app/app_state.h"
#include "app/settings_store.h"
#include "platform/fake/fake_platform.h"
#include "rewards/activity.h"
#include "rewards/referral_code.h"
#include "shell/shell.h"
#include "support/test_support.h"

namespace zephlin {

void PrintTo(const PlannedThread& t, std::ostream* os) {
    *os << "{" << t.step << " " << t.body << " \"" << t.name << "\" " << int(t.on_failure) << "}";
}

namespace {

using testing::TempFolder;
using testing::read_text;

namespace fs = std::filesystem;
using F = SpawnFailure;

std::vector<std::string> steps_of(const std::vector<PlannedThread>& plan) {
    std::vector<std::string> out;
    for (const auto& p : plan) out.emplace_back(p.step);
    return out;
}

TEST(SetupThreads, PlanInStartOrderWithNamesAndFailureRules) {
    const std::vector<PlannedThread> full = {
        {"1", "run_workshop_bridge", "zephlin-workshop-bridge", F::setup_goes_on},
        {"18", "run_music_beat", "music-beat", F::setup_goes_on},
        {"19", "run_cat_fish_loop", "cat-fish-sync", F::setup_goes_on},
        {"20", "run_cat_fish_sync", "", F::program_stops},
        {"21", "poll_workshop_notifications", "", F::program_stops},
        {"22", "settings_saver_loop", "", F::program_stops},
        {"28.1", "remove_update_leftovers", "", F::program_stops},
        {"28.2", "auto_update_loop", "", F::program_stops},
        {"29", "run_leaderboard", "", F::program_stops},
        {"30", "run_hide_seek", "", F::program_stops},
        {"31", "run_presence", "", F::program_stops},
        {"32", "run_holiday_poll", "", F::program_stops},
        {"33", "claim_referral", "", F::program_stops},
        {"34", "refresh_referral_loop", "", F::program_stops},
        {"35", "run_game_guard", "", F::program_stops},
        {"36", "run_display_watcher", "", F::program_stops},
        {"37", "trim_working_set_loop", "", F::program_stops},
        {"38", "run_raw_input_thread", "zephlin-raw-input", F::stderr_line},
        {"39", "run_cat_main_loop", "", F::program_stops},
    };
    EXPECT_EQ(setup_thread_plan({}), full);

    using Steps = std::vector<std::string>;
    const Steps all = steps_of(full);
    auto without = [&](Steps removed) {
        Steps out;
        for (const auto& s : all)
            if (std::find(removed.begin(), removed.end(), s) == removed.end()) out.push_back(s);
        return out;
    };
    struct Case {
        const char* name;
        SetupFacts facts;
        Steps steps;
    };
    const Case cases[] = {
        {"packaged app: no update threads", {.packaged = true}, without({"28.1", "28.2"})},
        {"program folder unknown", {.program_paths = false}, without({"28.1"})},
        {"referral already claimed", {.referral_claimed = true}, without({"33"})},
        {"no sync folder: no fish-tank link, the raid thread still starts", {.sync_dir = false}, without({"19"})},
        {"no native handle", {.native_handle = false}, without({"19"})},
        {"no main window: steps 18 to 22 skipped", {.main_window = false}, without({"18", "19", "20", "21", "22"})},
    };
    for (const auto& c : cases) EXPECT_EQ(steps_of(setup_thread_plan(c.facts)), c.steps) << c.name;
}

// Bytes in order, as the random source gives them.
class ScriptedRandom : public RandomSource {
public:
    explicit ScriptedRandom(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int fill(std::span<uint8_t> out) override {
        for (auto& b : out) {
            if (next_ >= bytes_.size()) return EIO;
            b = bytes_[next_++];
        }
        return 0;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t next_ = 0;
};

TEST(SetupReferral, CodeTakesUnbiasedBytesModulo31) {
    std::vector<uint8_t> bytes = {0, 30, 31, 247, 248, 255, 62, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ScriptedRandom random(bytes);
    // 0->2, 30->Z, 31->2, 247 (mod 31 = 30)->Z, 248 and 255 skipped, 62->2, 1->3, 2->4, 3->5.
    EXPECT_EQ(new_referral_code(random), "2Z2Z2345");

    // Mostly skipped bytes: a second draw completes the code.
    std::vector<uint8_t> two(32, 250);
    for (int i = 0; i < 5; ++i) two[i] = uint8_t(10 + i);
    for (int i = 16; i < 19; ++i) two[i] = uint8_t(20 + i);
    ScriptedRandom twice(two);
    auto code = new_referral_code(twice);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size(), 8u);
    EXPECT_TRUE(is_referral_code(*code));

    ScriptedRandom failing({1, 2, 3});
    EXPECT_FALSE(new_referral_code(failing));
}

class RecordingSpawner : public ThreadSpawner {
public:
    std::expected<void, std::string> spawn(const PlannedThread& plan, std::function<void()>) override {
        started.push_back(plan);
        if (plan.body == fail_body) return std::unexpected("Resource temporarily unavailable");
        return {};
    }
    std::vector<PlannedThread> started;
    std::string fail_body;
};

// Setup on the fake platform with its data folder in a temporary place.
struct SetupFixture {
    TempFolder dir;
    fs::path data = dir.path() / "com.zephlin.desktop";
    std::map<std::string, std::string> env{{"APPDATA", dir.path().string()}};
    RecordingSpawner spawner;
    platform::FakePlatform* fake = nullptr;
    std::unique_ptr<shell::Shell> shell;
    std::unique_ptr<ProgramHandle> app;
    std::vector<std::string> stderr_lines;
    std::vector<bool> autostart_calls;
    std::function<void(const std::vector<PlannedThread>&)> thread_plan_decided;
    uint64_t native_handle = 0;  // the fake main window has none unless given

    std::expected<void, std::string> run_setup() {
        auto platform = std::make_unique<platform::FakePlatform>();
        fake = platform.get();
        auto context = shell::build_app_context(shell::AssetSource{});
        shell = std::make_unique<shell::Shell>(std::move(platform), std::move(context), shell::ShellHooks{},
                                               dir.path() / "webview");
        shell->start();  // creates the hidden main window
        if (native_handle != 0) fake->window("main")->set_native_handle(native_handle);
        app = std::make_unique<ProgramHandle>(*shell);
        SetupServices services;
        services.spawner = &spawner;
        services.env = [this](const char* name) -> std::optional<std::string> {
            auto it = env.find(name);
            return it == env.end() ? std::nullopt : std::optional(it->second);
        };
        services.data_folder = [this] { return data; };
        services.set_autostart = [this](bool on) { autostart_calls.push_back(on); };
        services.stderr_line = [this](std::string_view line) { stderr_lines.emplace_back(line); };
        services.thread_plan_decided = thread_plan_decided;
        auto result = setup_app(*app, services);
        fake->run_pending();
        return result;
    }
    void write_settings(const Settings& s) {
        fs::create_directories(data);
        ASSERT_TRUE(save_settings(data / "settings.json", s));
        fs::remove(data / "settings.json.bak");
    }
    Settings saved() { return *load_settings(data / "settings.json"); }
    platform::FakeWindow& main() { return *fake->window("main"); }
};

TEST(Setup, FirstStartWritesDefaultsWithANewReferralIdentityOnce) {
    SetupFixture f;
    ASSERT_TRUE(f.run_setup());

    ASSERT_TRUE(fs::exists(f.data / "settings.json"));
    EXPECT_FALSE(fs::exists(f.data / "settings.json.bak"));  // one save: nothing to back up
    Settings s = f.saved();
    ASSERT_TRUE(s.referralCode);
    EXPECT_TRUE(is_referral_code(*s.referralCode)) << *s.referralCode;
    ASSERT_TRUE(s.referralDeviceId);
    EXPECT_TRUE(std::regex_match(*s.referralDeviceId, std::regex("[0-9a-f]{32}")));
    Settings expected = default_settings();
    expected.referralCode = s.referralCode;
    expected.referralDeviceId = s.referralDeviceId;
    expected.mysteryBoxSig = s.mysteryBoxSig;
    expected.revision = s.revision;
    EXPECT_EQ(s, expected);
    EXPECT_TRUE(f.autostart_calls.empty());  // the user never chose

    // The state is registered, with the live settings and the service base.
    auto state = f.app->managed_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->api_base, "https://service.zephlin.app");
    EXPECT_EQ(state->settings_path, f.data / "settings.json");
    EXPECT_EQ(state->sync_dir, f.dir.path() / "Zephlin" / "sync");
    EXPECT_EQ(state->shared_settings->snapshot().referralCode, s.referralCode);
    EXPECT_TRUE((*state->activity_totals.lock())->dirty);  // written at the first checkpoint

    // The cat is docked at the bottom right of the work area, above the rest, shown.
    auto w = f.main().state();
    EXPECT_TRUE(w.visible);
    EXPECT_TRUE(w.always_on_top);
    EXPECT_FALSE(w.ignores_cursor);
    EXPECT_EQ(w.zoom, 1.0);
    EXPECT_EQ(w.outer_position, (platform::Point{1920 - 396 - 24, 1040 - 402}));
    EXPECT_EQ(w.inner_size, (platform::Size{396, 402}));
    // That move was the program's own.
    EXPECT_EQ(state->placement_guard.lock()->program_move, (PhysicalPoint{1500, 638}));

    // Threads built so far, in plan order.
    EXPECT_EQ(f.spawner.started,
              (std::vector<PlannedThread>{{"18", "run_music_beat", "music-beat", F::setup_goes_on},
                                          {"20", "run_cat_fish_sync", "", F::program_stops},
                                          {"22", "settings_saver_loop", "", F::program_stops},
                                          {"29", "run_leaderboard", "", F::program_stops},
                                          {"31", "run_presence", "", F::program_stops},
                                          {"32", "run_holiday_poll", "", F::program_stops},
                                          {"35", "run_game_guard", "", F::program_stops},
                                          {"36", "run_display_watcher", "", F::program_stops},
                                          {"37", "trim_working_set_loop", "", F::program_stops},
                                          {"38", "run_raw_input_thread", "zephlin-raw-input", F::stderr_line},
                                          {"39", "run_cat_main_loop", "", F::program_stops}}));
}

// A Linux desktop has no APPDATA: the sync folder follows the roaming rule.
TEST(Setup, SyncFolderFollowsTheRoamingFolderWithoutAppdata) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;  // relative to the fixture's folder
        fs::path sync;
    };
    const Case cases[] = {
        {"APPDATA unset, XDG_CONFIG_HOME set", {{"XDG_CONFIG_HOME", "xdg"}}, "xdg/Zephlin/sync"},
        {"APPDATA empty, HOME only", {{"APPDATA", ""}, {"HOME", "home"}}, "home/.config/Zephlin/sync"},
        {"APPDATA wins", {{"APPDATA", "roaming"}, {"XDG_CONFIG_HOME", "xdg"}}, "roaming/Zephlin/sync"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupFixture f;
        f.env.clear();
        f.native_handle = 0x400001;
        for (const auto& [k, v] : c.env) f.env[k] = v.empty() ? v : (f.dir.path() / v).string();
        std::vector<PlannedThread> plan;
        f.thread_plan_decided = [&](const std::vector<PlannedThread>& p) { plan = p; };
        ASSERT_TRUE(f.run_setup());
        EXPECT_EQ(f.app->managed_state()->sync_dir, f.dir.path() / c.sync);
        EXPECT_TRUE(std::any_of(plan.begin(), plan.end(), [](const PlannedThread& t) {
            return t.body == "run_cat_fish_loop" && t.name == "cat-fish-sync";
        }));
    }
}

TEST(Setup, StoredSettingsDecidePlacementIdentityAndConsent) {
    struct Case {
        const char* name;
        std::function<void(Settings&)> stored;
        std::map<std::string, std::string> env;
        std::function<void(SetupFixture&, const Settings& live)> check;
    };
    const Case cases[] = {
        {"a 7-character referral code is replaced and saved",
         [](Settings& s) { s.referralCode = "ABCDEFG"; s.referralDeviceId = std::string(32, 'a'); }, {},
         [](SetupFixture& f, const Settings& live) {
             EXPECT_TRUE(is_referral_code(*live.referralCode));
             EXPECT_EQ(f.saved().referralCode, live.referralCode);
             EXPECT_EQ(live.referralDeviceId, std::string(32, 'a'));
         }},
        {"a code with the letter O is replaced",
         [](Settings& s) { s.referralCode = "ABCDEFGO"; s.referralDeviceId = std::string(32, 'a'); }, {},
         [](SetupFixture&, const Settings& live) { EXPECT_NE(live.referralCode, "ABCDEFGO"); }},
        {"a valid identity is kept and nothing is saved",
         [](Settings& s) { s.referralCode = "ABCDEFGH"; s.referralDeviceId = std::string(32, 'a'); }, {},
         [](SetupFixture& f, const Settings& live) {
             EXPECT_EQ(live.referralCode, "ABCDEFGH");
             EXPECT_FALSE(fs::exists(f.data / "settings.json.bak"));
         }},
        {"a remembered position is clamped into the work area",
         [](Settings& s) { s.x = 1800.5; s.y = 100.25; s.size = "xs"; }, {},
         [](SetupFixture& f, const Settings&) {
             auto w = f.main().state();
             EXPECT_EQ(w.outer_position, (platform::Point{1920 - 178, 100}));
             EXPECT_EQ(w.inner_size, (platform::Size{178, 181}));
             EXPECT_EQ(w.zoom, 0.45);
         }},
        {"a preferred display wins over a remembered position",
         [](Settings& s) { s.x = 10; s.y = 10; s.preferred_display = "fake-0"; }, {},
         [](SetupFixture& f, const Settings&) {
             EXPECT_EQ(f.main().state().outer_position, (platform::Point{1500, 638}));
         }},
        {"click-through and the autostart choice",
         [](Settings& s) { s.clickThrough = true; s.autostart = false; }, {},
         [](SetupFixture& f, const Settings&) {
             EXPECT_TRUE(f.main().state().ignores_cursor);
             EXPECT_EQ(f.autostart_calls, std::vector<bool>{false});
         }},
        {"consent given to the built-in base survives",
         [](Settings& s) { s.leaderboardConsentBase = "https://service.zephlin.app"; s.leaderboardName = "Mia"; }, {},
         [](SetupFixture& f, const Settings& live) {
             EXPECT_EQ(live.leaderboardConsentBase, "https://service.zephlin.app");
             EXPECT_EQ(f.app->managed_state()->api_base, "https://service.zephlin.app");
         }},
        {"a loopback test base replaces the service base and drops other consent",
         [](Settings& s) { s.leaderboardConsentBase = "https://service.zephlin.app"; }, {{"ZEPHLIN_LEADERBOARD_TEST_BASE", "http://127.0.0.1:8123/"}},
         [](SetupFixture& f, const Settings& live) {
             EXPECT_EQ(f.app->managed_state()->api_base, "http://127.0.0.1:8123");
             EXPECT_FALSE(live.leaderboardConsentBase);
             EXPECT_EQ(f.saved().leaderboardConsentBase, "https://service.zephlin.app");  // not saved
         }},
        {"a test base off the loopback interface is ignored; consent to it is dropped",
         [](Settings& s) { s.leaderboardConsentBase = "http://192.168.1.5:80"; }, {{"ZEPHLIN_LEADERBOARD_TEST_BASE", "http://192.168.1.5:80"}},
         [](SetupFixture& f, const Settings& live) {
             EXPECT_EQ(f.app->managed_state()->api_base, "https://service.zephlin.app");
             EXPECT_FALSE(live.leaderboardConsentBase);
         }},
        {"the OBS source runs when enabled, and OBS-only mode takes effect",
         [](Settings& s) { s.obs_enabled = true; s.obs_only = true; }, {},
         [](SetupFixture& f, const Settings&) {
             auto state = f.app->managed_state();
             EXPECT_TRUE(*state->obs_server.lock());
             EXPECT_TRUE(state->obs_only_active);
             EXPECT_FALSE(f.main().state().visible);  // the desktop cat stays out of sight
             state->obs_server.lock()->reset();
         }},
        {"OBS-only without the OBS source has no effect",
         [](Settings& s) { s.obs_only = true; }, {},
         [](SetupFixture& f, const Settings&) {
             EXPECT_FALSE(*f.app->managed_state()->obs_server.lock());
             EXPECT_FALSE(f.app->managed_state()->obs_only_active);
             EXPECT_TRUE(f.main().state().visible);
         }},
        {"a claimed referral starts no claim thread",
         [](Settings& s) { s.referralClaimed = true; }, {},
         [](SetupFixture& f, const Settings&) {
             for (const auto& t : f.spawner.started) EXPECT_NE(t.body, "claim_referral");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupFixture f;
        Settings stored = default_settings();
        stored.referralCode = "ABCDEFGH";
        stored.referralDeviceId = std::string(32, 'b');
        c.stored(stored);
        f.write_settings(stored);
        for (const auto& [k, v] : c.env) f.env[k] = v;
        ASSERT_TRUE(f.run_setup());
        c.check(f, f.app->managed_state()->shared_settings->snapshot());
    }
}

TEST(Setup, ActivityTotalsFollowTheConsentAndSurviveDamage) {
    SetupFixture f;
    Settings stored = default_settings();
    stored.referralCode = "ABCDEFGH";
    stored.referralDeviceId = std::string(32, 'b');
    stored.leaderboardGeneration = 4;
    f.write_settings(stored);
    const std::string damaged = R"({"all":{"keys":12345)";
    std::ofstream(f.data / "activity.json") << damaged;

    ASSERT_TRUE(f.run_setup());
    EXPECT_EQ(read_text(f.data / "activity.json.corrupt"), damaged);
    auto totals = *f.app->managed_state()->activity_totals.lock();
    EXPECT_EQ(totals->generation, 4u);
    EXPECT_TRUE(totals->dirty);
}

TEST(Setup, ThreadStartFailuresFollowTheirRules) {
    SetupFixture f;
    ::setenv("APPDATA", f.dir.path().c_str(), 1);  // the panic's log line stays in the test's folder
    f.spawner.fail_body = "run_leaderboard";
    EXPECT_DEATH(f.run_setup(), "failed to spawn thread");
}

}  // namespace
}  // namespace zephlin
