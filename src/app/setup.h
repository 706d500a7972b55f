#pragma once
// Setup: turns what is stored on disk into the running program, in one fixed
// order. It loads and completes the settings, builds the AppState and
// registers it, places and shows the cat window, and starts every long-lived
// thread. The order of start-up is decided here and nowhere else.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/settings.h"
#include "app/settings_store.h"
#include "base/clock.h"
#include "base/random.h"
#include "desktop/desktop_placement_watch.h"
#include "net/http_client.h"
#include "platform/window.h"

namespace zephlin {

namespace shell {
class Shell;
}
namespace commands {
class Dispatcher;
}

// ---- Threads ----

struct PlannedThread;

// Starts the threads setup asks for; tests record them instead.
class ThreadSpawner {
public:
    virtual ~ThreadSpawner() = default;
    // A thread named plan.name (unnamed when empty) running `body`; the
    // system's error text when none could be started.
    virtual std::expected<void, std::string> spawn(const PlannedThread& plan, std::function<void()> body) = 0;
};
// Detached threads, named when asked (names fit 15 bytes).
ThreadSpawner& system_thread_spawner();

// What happens when a thread cannot be started.
enum class SpawnFailure {
    setup_goes_on,  // the feature is skipped for this run
    program_stops,  // panic "failed to spawn thread"
    stderr_line,    // one line on the standard error stream, then setup goes on
};

// What decides which threads start.
struct SetupFacts {
    bool main_window = true;      // the window "main" with its webview exists
    bool native_handle = true;    // the main window's native handle can be had
    bool sync_dir = true;         // the roaming folder is known: the folder shared with the fish-tank program
    bool packaged = false;        // runs as an installed app package
    bool program_paths = true;    // the program's own file and folder are known
    bool referral_claimed = false;
};

struct PlannedThread {
    std::string_view step;  // the setup step that starts it
    std::string_view body;  // the function the thread runs
    std::string_view name;  // empty: unnamed
    SpawnFailure on_failure = SpawnFailure::program_stops;
    bool operator==(const PlannedThread&) const = default;
};

// Every thread setup starts for these facts, in start order.
std::vector<PlannedThread> setup_thread_plan(const SetupFacts& facts);

// ---- Referral identity ----

// 8 characters of "23456789ABCDEFGHJKMNPQRSTUVWXYZ" from random bytes: bytes
// of 248 or more are skipped (no bias), the rest taken modulo 31.
std::expected<std::string, RandomError> new_referral_code(RandomSource& random);

// ---- The program handle ----

// The application handle over the shell: the registered state, events, the
// main window, and the hooks of features that are wired in as they are built.
class ProgramHandle : public AppHandle {
public:
    explicit ProgramHandle(shell::Shell& shell);
    ~ProgramHandle() override;

    void register_state(std::shared_ptr<AppState> state);
    std::shared_ptr<AppState> managed_state() override;

    bool emit(std::string_view event, std::string_view payload_json) override;
    bool emit_to(std::string_view window_label, std::string_view event, std::string_view payload_json) override;
    bool main_window_exists() override;
    void show_main_window() override;
    void hide_main_window() override;
    bool foreground_covers_main_monitor() override;
    void set_obs_input_gate(bool privacy_active) override;
    void refresh_music_beat_state() override;
    void interrupt_handover_stage() override;
    void close_hide_windows() override;
    void notify_cat_fish_loop() override;
    void send_hide_seek(HideSeekSignal signal) override;
    void rebuild_tray_menu(const Settings& settings) override;

    shell::Shell& shell() { return shell_; }

    // The page command dispatcher, made by setup once the state exists (main thread).
    std::unique_ptr<commands::Dispatcher> dispatcher;
    // The main window's event handler, installed by setup (main thread).
    std::function<void(const platform::WindowEvent&)> main_window_events;
    // The debounced saver's channel, and whether a save it was asked for is
    // not yet written (set by setup when the saver runs).
    std::shared_ptr<SaveChannel> settings_saves;
    std::function<bool()> settings_save_pending;
    // What a display change does to the settings window (main thread).
    DisplayChangeHooks display_change_hooks;

private:
    shell::Shell& shell_;
    std::mutex mutex_;
    std::shared_ptr<AppState> state_;
};

// ---- Settings saves ----

// The debounced saver's requests, with a note of whether one is still waiting
// to be written: the exit path writes it itself rather than lose it.
class SaveRequestTracker final : public SaveRequestSource {
public:
    explicit SaveRequestTracker(std::shared_ptr<SaveChannel> channel) : channel_(std::move(channel)) {}
    Next wait(std::optional<std::chrono::milliseconds> limit) override;
    bool pending() const;
    const std::shared_ptr<SaveChannel>& channel() const { return channel_; }

private:
    std::shared_ptr<SaveChannel> channel_;
    std::atomic<bool> waiting_{false};
};

// ---- Setup ----

inline constexpr std::string_view kLeaderboardTestBaseVariable = "ZEPHLIN_LEADERBOARD_TEST_BASE";

// What setup takes from the world; the program's defaults, replaced in tests.
struct SetupServices {
    ThreadSpawner* spawner = nullptr;  // null: system_thread_spawner()
    RandomSource* random = nullptr;    // null: system_random()
    Clock* clock = nullptr;            // null: system_clock()
    net::HttpTransport* transport = nullptr;
    net::EnvLookup env = net::process_env;
    std::function<std::filesystem::path()> data_folder;  // null: resolve_data_folder()
    std::function<bool()> packaged;                      // null: is_packaged_app()
    std::function<void(bool)> set_autostart;             // null: set_autostart()
    std::function<void(std::string_view)> stderr_line;
    // Told the whole thread plan once the facts are known (for tests).
    std::function<void(const std::vector<PlannedThread>&)> thread_plan_decided;
};

// The service base of this run: the accepted loopback test base, else the built-in one.
std::string service_base(const net::EnvLookup& env);

// Runs every step in order; an error ends the program.
std::expected<void, std::string> setup_app(ProgramHandle& app, const SetupServices& services = {});

}  // namespace zephlin
