#include "app/setup.h"
#include "app/shell_system_queries.h"

#include <malloc.h>
#include <unistd.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>

#include "app/app_state.h"
#include "app/autostart.h"
#include "app/data_folder.h"
#include "app/stale_temp_files.h"
#include "app/main_window_events.h"
#include "app/pause_state.h"
#include "app/working_set_trimmer.h"
#include "commands/dispatcher.h"
#include "commands/settings_commands.h"
#include "commands/main_window_commands.h"
#include "commands/skin_commands.h"
#include "commands/app_menu.h"
#include "commands/side_windows.h"
#include "commands/tray_icon.h"
#include "commands/workshop_commands.h"
#include "commands/settings_signals.h"
#include "desktop/settings_window_placement.h"
#include "app/exit_sequence.h"
#include "app/texts.h"
#include "app/ui_language.h"
#include "base/log.h"
#include "base/panic.h"
#include "base/paths.h"
#include "desktop/cat_fish.h"
#include "desktop/cat_fish_command.h"
#include "desktop/desktop_placement.h"
#include "desktop/hide_seek.h"
#include "desktop/hide_seek_thread.h"
#include "desktop/hide_seek_windows.h"
#include "desktop/holiday.h"
#include "desktop/music_beat.h"
#include "desktop/raid_away.h"
#include "input/input_loop.h"
#include "input/raw_input.h"
#include "input/screen_guard.h"
#include "input/shell_cat_window.h"
#include "desktop/desktop_placement_watch.h"
#include "desktop/handover_stage_shell.h"
#include "commands/mystery_box_commands.h"
#include "rewards/presence.h"
#include "net/loopback_base.h"
#include "obs/obs_app.h"
#include "bridge/bridge_app_host.h"
#include "bridge/bridge_file_wallet.h"
#include "bridge/bridge_server.h"
#include "rewards/activity.h"
#include "rewards/leaderboard.h"
#include "rewards/referral_code.h"
#include "rewards/desktop_stats.h"
#include "rewards/referral_claim.h"
#include "rewards/referral_commands.h"
#include "shell/shell.h"
#include "platform/program_files.h"
#include "update/install.h"
#include "update/update_program.h"

namespace zephlin {

// ---- Threads ----

namespace {

class SystemThreadSpawner final : public ThreadSpawner {
public:
    std::expected<void, std::string> spawn(const PlannedThread& plan, std::function<void()> body) override {
        try {
            std::thread thread([name = std::string(plan.name), body = std::move(body)] {
                if (!name.empty()) pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
                body();
            });
            thread.detach();
            return {};
        } catch (const std::system_error& e) {
            return std::unexpected(std::string(e.what()));
        }
    }
};

using Fact = bool (*)(const SetupFacts&);

bool always(const SetupFacts&) { return true; }
bool with_main_window(const SetupFacts& f) { return f.main_window; }
bool with_fish_tank_link(const SetupFacts& f) { return f.main_window && f.native_handle && f.sync_dir; }
bool not_packaged_with_paths(const SetupFacts& f) { return !f.packaged && f.program_paths; }
bool not_packaged(const SetupFacts& f) { return !f.packaged; }
bool referral_unclaimed(const SetupFacts& f) { return !f.referral_claimed; }

struct ThreadStep {
    PlannedThread plan;
    Fact wanted;
};

// Every long-lived thread of the program, in start order. A thread whose body
// is not part of this build yet is listed all the same; its feature starts it
// from here once it exists (see thread_body below).
const ThreadStep kThreadSteps[] = {
    {{"1", "run_workshop_bridge", "zephlin-workshop-bridge", SpawnFailure::setup_goes_on}, always},
    {{"18", "run_music_beat", "music-beat", SpawnFailure::setup_goes_on}, with_main_window},
    {{"19", "run_cat_fish_loop", "cat-fish-sync", SpawnFailure::setup_goes_on}, with_fish_tank_link},
    {{"20", "run_cat_fish_sync", "", SpawnFailure::program_stops}, with_main_window},
    {{"21", "poll_workshop_notifications", "", SpawnFailure::program_stops}, with_main_window},
    {{"22", "settings_saver_loop", "", SpawnFailure::program_stops}, with_main_window},
    {{"28.1", "remove_update_leftovers", "", SpawnFailure::program_stops}, not_packaged_with_paths},
    {{"28.2", "auto_update_loop", "", SpawnFailure::program_stops}, not_packaged},
    {{"29", "run_leaderboard", "", SpawnFailure::program_stops}, always},
    {{"30", "run_hide_seek", "", SpawnFailure::program_stops}, always},
    {{"31", "run_presence", "", SpawnFailure::program_stops}, always},
    {{"32", "run_holiday_poll", "", SpawnFailure::program_stops}, always},
    {{"33", "claim_referral", "", SpawnFailure::program_stops}, referral_unclaimed},
    {{"34", "refresh_referral_loop", "", SpawnFailure::program_stops}, always},
    {{"35", "run_game_guard", "", SpawnFailure::program_stops}, always},
    {{"36", "run_display_watcher", "", SpawnFailure::program_stops}, always},
    {{"37", "trim_working_set_loop", "", SpawnFailure::program_stops}, always},
    {{"38", "run_raw_input_thread", "zephlin-raw-input", SpawnFailure::stderr_line}, always},
    {{"39", "run_cat_main_loop", "", SpawnFailure::program_stops}, always},
};

double step_number(std::string_view step) { return std::stod(std::string(step)); }

}  // namespace

ThreadSpawner& system_thread_spawner() {
    static SystemThreadSpawner spawner;
    return spawner;
}

std::vector<PlannedThread> setup_thread_plan(const SetupFacts& facts) {
    std::vector<PlannedThread> plan;
    for (const auto& step : kThreadSteps)
        if (step.wanted(facts)) plan.push_back(step.plan);
    return plan;
}

// ---- Referral identity ----

std::expected<std::string, RandomError> new_referral_code(RandomSource& random) {
    std::string code;
    while (code.size() < kReferralCodeLength) {
        auto hex = random_hex_id(random);
        if (!hex) return std::unexpected(hex.error());
        for (size_t i = 0; i + 1 < hex->size() && code.size() < kReferralCodeLength; i += 2) {
            unsigned byte = unsigned(std::stoul(hex->substr(i, 2), nullptr, 16));
            if (byte >= 248) continue;  // 248 = 8 x 31: keeps every character equally likely
            code += kReferralAlphabet[byte % kReferralAlphabet.size()];
        }
    }
    return code;
}

// ---- The program handle ----

ProgramHandle::ProgramHandle(shell::Shell& shell) : shell_(shell) {}
ProgramHandle::~ProgramHandle() = default;

void ProgramHandle::register_state(std::shared_ptr<AppState> state) {
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
}

std::shared_ptr<AppState> ProgramHandle::managed_state() {
    std::lock_guard lock(mutex_);
    return state_;
}

// Payloads go out as written, so records keep their member order.
bool ProgramHandle::emit(std::string_view event, std::string_view payload_json) {
    shell_.emit_json_text(event, std::string(payload_json));
    return true;
}

bool ProgramHandle::emit_to(std::string_view window_label, std::string_view event, std::string_view payload_json) {
    shell_.emit_to_json_text(window_label, event, std::string(payload_json));
    return true;
}

bool ProgramHandle::main_window_exists() {
    auto window = shell_.window("main");
    return window && window->exists();
}

void ProgramHandle::show_main_window() {
    if (auto window = shell_.window("main")) window->show();
}

void ProgramHandle::hide_main_window() {
    if (auto window = shell_.window("main")) window->hide();
}

// Hooks of features that are not part of this build yet do what the program
// does without that feature (nothing covers the cat, no music reaction, no
// handover stage, no hide-and-seek windows, no fish-tank loop, no tray). Each
// feature fills its hook in when it lands.
bool ProgramHandle::foreground_covers_main_monitor() {
    auto window = shell_.window("main");
    auto handle = window ? window->native_handle() : std::nullopt;
    return handle && foreground_covers_monitor(shell_.platform().input_system(), *handle, shell_.displays());
}

// Called as a pause begins, before the pause generation moves.
void ProgramHandle::set_obs_input_gate(bool privacy_active) {
    if (auto state = managed_state()) zephlin::set_obs_input_gate(*state, privacy_active, /*paused=*/true);
}

void ProgramHandle::refresh_music_beat_state() {
    if (auto state = managed_state()) zephlin::refresh_music_beat_state(*this, *state);
}
void ProgramHandle::interrupt_handover_stage() { interrupt_main_window_stage(shell_, *this); }
void ProgramHandle::close_hide_windows() { zephlin::close_hide_windows(shell_, shell_.platform().desktop_shell()); }
void ProgramHandle::notify_cat_fish_loop() {
    if (auto state = managed_state()) zephlin::notify_cat_fish_loop(*state);
}
void ProgramHandle::send_hide_seek(HideSeekSignal signal) {
    if (auto state = managed_state()) send_hide_seek_signal(*state, signal);
}
void ProgramHandle::rebuild_tray_menu(const Settings& settings) { ::zephlin::rebuild_tray_menu(*this, settings); }

// ---- Setup ----

std::string service_base(const net::EnvLookup& env) {
    if (auto test_base = env(std::string(kLeaderboardTestBaseVariable).c_str()))
        if (auto accepted = net::loopback_test_base(*test_base)) return *accepted;
    return std::string(net::kServiceBase);
}

SaveRequestSource::Next SaveRequestTracker::wait(std::optional<std::chrono::milliseconds> limit) {
    // Back at an open-ended wait: everything asked for so far is written.
    if (!limit) waiting_.store(false);
    std::optional<SaveRequest> request = limit ? channel_->recv_for(*limit) : channel_->recv();
    if (request) {
        waiting_.store(true);
        return Next::request;
    }
    return channel_->closed() ? Next::closed : Next::quiet;
}

bool SaveRequestTracker::pending() const {
    // The flag is read again after the queue: a request taken off the queue
    // in between is then seen as waiting.
    return waiting_.load() || channel_->size() > 0 || waiting_.load();
}

namespace {

// The cat window as its event handler sees it.
class ShellMainWindowOps final : public MainWindowOps {
public:
    explicit ShellMainWindowOps(std::shared_ptr<shell::ShellWindow> window) : window_(std::move(window)) {}
    std::optional<PhysicalPoint> outer_position() override {
        auto p = window_->outer_position();
        if (!p) return std::nullopt;
        return PhysicalPoint{p->x, p->y};
    }
    std::optional<double> scale_factor() override { return window_->scale_factor(); }
    void set_logical_size(double width, double height) override { window_->set_inner_size(width, height); }
    void set_zoom(double zoom) override { window_->set_zoom(zoom); }
    void evaluate_script(std::string_view script) override { window_->evaluate(std::string(script)); }

private:
    std::shared_ptr<shell::ShellWindow> window_;
};

MainWindowEvent main_window_event(const platform::WindowEvent& e) {
    using K = platform::WindowEventKind;
    MainWindowEvent out;
    switch (e.kind) {
        case K::Moved:
            out.kind = MainWindowEvent::Kind::moved;
            out.position = PhysicalPoint{e.position.x, e.position.y};
            break;
        case K::Resized: out.kind = MainWindowEvent::Kind::resized; break;
        case K::CloseRequested: out.kind = MainWindowEvent::Kind::close_requested; break;
        case K::ScaleChanged: out.kind = MainWindowEvent::Kind::scale_factor_changed; break;
        default: out.kind = MainWindowEvent::Kind::other; break;
    }
    return out;
}

struct SetupRun {
    ProgramHandle& app;
    shell::Shell& shell;
    const SetupServices& services;
    ThreadSpawner& spawner;
    Clock& clock;
    net::HttpTransport& transport;
    SetupFacts facts;
    std::shared_ptr<AppState> state;
    std::shared_ptr<SaveRequestTracker> saves;
    std::vector<DisplayInfo> displays;
    // The input channel between the raw input thread and the main loop.
    std::shared_ptr<InputChannel> input_channel;
};

CatWindowSize cat_window_size_of(const Settings& settings) { return cat_window_size(settings); }

// The fish-tank link's view of the program: the main window's geometry through the platform,
// "cat-fish" to every window. None without a main window with a native handle.
std::shared_ptr<CatFishLinks> cat_fish_links(SetupRun& run) {
    auto main = run.shell.window("main");
    if (!main) return nullptr;
    auto& windows = run.shell.platform().desktop_windows();
    return std::make_shared<CatFishLinks>(CatFishLinks{
        .state = *run.state,
        .sync_dir = run.state->sync_dir.value_or(std::filesystem::path()),
        .clock = run.clock,
        .windows = windows,
        .geometry = [main, &windows]() -> std::optional<CatWindowGeometry> {
            auto handle = main->native_handle();
            if (!handle || !main->exists()) return std::nullopt;
            return cat_window_geometry(windows, *handle, main->scale_factor().value_or(1.0));
        },
        .emit = [&app = run.app](const std::string& payload) { app.emit("cat-fish", payload); },
        .pid = uint32_t(getpid()),
    });
}

// The body of a planned thread, or nothing when its feature is not built yet.
std::function<void()> thread_body(SetupRun& run, std::string_view body) {
    auto state = run.state;
    if (body == "run_workshop_bridge") {
        bridge::BridgeParts parts{std::make_shared<bridge::AppBridgeHost>(run.app), bridge::program_bridge_wallet(),
                                  std::make_shared<bridge::ConnectionCount>(0), bridge::workshop_bridge_stop()};
        bridge::BridgeOptions options;
        options.env = run.services.env;
        return [parts = std::move(parts), options = std::move(options)] { bridge::run_workshop_bridge(parts, options); };
    }
    if (body == "settings_saver_loop") {
        auto saves = run.saves;
        return [saves, state] { settings_saver_loop(*saves, *state); };
    }
    if (body == "run_leaderboard") {
        auto host = make_leaderboard_host(run.app, state);
        LeaderboardDeps deps{
            .host = host,
            .activity_path = state->activity_path,
            .api_base = state->api_base,
            .period = leaderboard_submit_period(run.services.env),
            .clock = run.clock,
            .transport = run.transport,
            .env = run.services.env,
            .shutdown = &leaderboard_shutdown_signal(),
            .log = append_update_log,
            .start_thread = start_detached_thread,
        };
        auto channel = state->leaderboard_tx;
        return [channel, deps = std::move(deps)]() mutable {
            run_leaderboard(
                [channel](std::chrono::milliseconds timeout) {
                    if (auto code = channel->recv_for(timeout)) return InboxMessage{InboxMessage::Kind::exit_code, *code};
                    if (channel->closed()) return InboxMessage{InboxMessage::Kind::closed, 0};
                    return InboxMessage{};
                },
                std::move(deps));
        };
    }
    if (body == "run_music_beat") {
        return [&app = run.app, state, &audio = run.shell.platform().audio_output(), &clock = run.clock] {
            run_music_beat(app, *state, audio, clock);
        };
    }
    if (body == "run_holiday_poll") {
        HolidayPoll poll{run.app, state->shutting_down, run.clock, run.transport, run.services.env,
                         std::string(net::kServiceBase), holiday_state()};
        return [state, poll = std::move(poll)] { run_holiday_poll(poll); };
    }
    if (body == "run_cat_fish_loop") {
        auto links = cat_fish_links(run);
        if (!links) return nullptr;
        return [links] { CatFishLoop(*links).run(); };
    }
    if (body == "run_cat_fish_sync") {
        RaidAwayLinks links{
            .state = *state,
            .clock = run.clock,
            .sync_folder = [] { return sync_folder(); },
            .pid = uint32_t(getpid()),
            .hide_cat = [&app = run.app] { app.hide_main_window(); },
            .restore_cat = [&app = run.app, &shell = run.shell, state] {
                shell.post([&app, state] { apply_hidden_state(app, *state); });
            },
            .emit_report = [&app = run.app](const std::string& payload) { app.emit("raid-report", payload); },
        };
        return [links = std::move(links)] { RaidAway(links).run(); };
    }
    if (body == "run_raw_input_thread" || body == "run_cat_main_loop") {
        if (!run.input_channel) run.input_channel = std::make_shared<InputChannel>(kInputChannelCapacity);
        platform::InputSystem* input = run.shell.platform().input_system();
        if (body == "run_raw_input_thread") {
            RawInputThreadDeps deps{*state, run.input_channel, input, run.shell.displays(), run.clock,
                                    run.services.stderr_line, &state->input_wake};
            return [deps = std::move(deps)]() mutable { run_raw_input_thread(std::move(deps)); };
        }
        InputLoopDeps deps{
            .app = run.app,
            .state = *state,
            .channel = run.input_channel,
            .window = shell_cat_window(run.shell.window("main")),
            .input = input,
            .displays = run.shell.displays(),
            .clock = run.clock,
            .env = run.services.env,
            .post_fullscreen_change = [&app = run.app, &shell = run.shell] {
                shell.post([&app] { fullscreen_change_task(app); });
            },
            .wake = &state->input_wake,
        };
        return [state, deps = std::move(deps)]() mutable { run_cat_main_loop(std::move(deps)); };
    }
    if (body == "run_presence") {
        return [state, &clock = run.clock, &transport = run.transport, env = run.services.env] {
            run_presence(PresenceDeps{state->shutting_down, clock, transport, env, system_random(), presence_id()});
        };
    }
    if (body == "run_hide_seek") {
        RandomSource& random = run.services.random ? *run.services.random : system_random();
        return hide_seek_thread_body(run.app, run.shell, state, run.clock, random, run.services.env);
    }
    if (body == "run_game_guard") {
        platform::InputSystem* input = run.shell.platform().input_system();
        return [state, input, &app = run.app, &shell = run.shell, &clock = run.clock] {
            run_game_guard(*state, input, clock, [&app, &shell, state](uint8_t verdict) {
                shell.post(GamePauseTask{&app, state, verdict});
            });
        };
    }
    if (body == "refresh_referral_loop") {
        auto links = program_referral_links(run.app, *state, run.transport, run.services.env);
        RandomSource& random = run.services.random ? *run.services.random : system_random();
        return [state, links = std::move(links), &clock = run.clock, &random] {
            refresh_referral_loop(links, clock, random);
        };
    }
    if (body == "claim_referral") {
        auto program = running_program_file();
        ClaimLinks links{
            .state = *state,
            .transport = run.transport,
            .env = run.services.env,
            .clock = run.clock,
            .program_dir = program ? std::optional(program->parent_path()) : std::nullopt,
            .save = [state](const Settings& s) -> std::expected<void, std::string> {
                if (auto saved = save_settings(state->settings_path, s); !saved)
                    return std::unexpected(saved.error().message);
                return {};
            },
        };
        return [state, links = std::move(links)] { claim_referral(links); };
    }
    if (body == "trim_working_set_loop") {
        auto queries = std::make_shared<ShellSystemQueries>(run.shell);
        return [state, queries, &clock = run.clock] { trim_working_set_loop(*state, *queries, clock); };
    }
    if (body == "run_display_watcher") {
        shell::Shell& shell = run.shell;
        ProgramHandle& app = run.app;
        return [state, seen = run.displays, &shell, &app, &clock = run.clock] {
            run_display_watcher(
                seen, state->shutting_down, clock, [&shell] { return list_displays(shell.displays()); },
                [&shell, &app](std::vector<DisplayInfo> before, std::vector<DisplayInfo> after) {
                    shell.post([&shell, &app, before = std::move(before), after = std::move(after)] {
                        recheck_window_placement(shell, app, before, after, app.display_change_hooks);
                    });
                });
        };
    }
    if (body == "auto_update_loop")
        return update::auto_update_body(run.app, state, run.clock, run.transport, run.services.env);
    if (body == "remove_update_leftovers") return update::update_leftovers_body(run.clock);
    if (body == "poll_workshop_notifications")
        return update::workshop_notifications_body(run.app, state, run.clock, run.transport);
    return nullptr;
}

// Starts the planned threads of the steps from..to, in order.
void start_threads(SetupRun& run, double from, double to) {
    for (const auto& planned : setup_thread_plan(run.facts)) {
        double step = step_number(planned.step);
        if (step < from || step > to) continue;
        auto body = thread_body(run, planned.body);
        if (!body) continue;
        auto started = run.spawner.spawn(planned, std::move(body));
        if (started) continue;
        switch (planned.on_failure) {
            case SpawnFailure::setup_goes_on:
                break;
            case SpawnFailure::stderr_line:
                run.services.stderr_line ? run.services.stderr_line("Raw Input thread: " + started.error())
                                         : void(std::fprintf(stderr, "Raw Input thread: %s\n", started.error().c_str()));
                break;
            case SpawnFailure::program_stops:
                panic("failed to spawn thread");
        }
    }
}

void place_main_window(SetupRun& run, shell::ShellWindow& window, const Settings& s) {
    CatWindowSize size = cat_window_size(s);
    window.set_inner_size(size.width, size.height);
    if (!s.preferred_display && s.x && s.y) {
        auto [x, y] = clamp_to_work_area(window, run.displays, *s.x, *s.y, size.width, size.height);
        window.set_outer_position(x, y);
    } else if (auto rect = dock_rect(run.displays, s.preferred_display, size)) {
        // The move this causes is the program's, not the user's: the window's
        // event handler must not store it as the cat's place.
        run.state->placement_guard.lock()->program_move = PhysicalPoint{rect->left, rect->top};
        set_window_rect(window, *rect);
    }
    window.set_zoom(size.scale);
    window.set_always_on_top(true);
    window.set_ignore_cursor_events(s.clickThrough);
    apply_hidden_state(run.app, *run.state);
}

}  // namespace

std::expected<void, std::string> setup_app(ProgramHandle& app, const SetupServices& services) {
    shell::Shell& shell = app.shell();
    SetupRun run{
        .app = app,
        .shell = shell,
        .services = services,
        .spawner = services.spawner ? *services.spawner : system_thread_spawner(),
        .clock = services.clock ? *services.clock : system_clock(),
        .transport = services.transport ? *services.transport : net::curl_transport(),
        .facts = {},
        .state = nullptr,
        .saves = nullptr,
        .displays = {},
    };
    const net::EnvLookup& env = services.env;

    // 1. The workshop bridge starts before anything else.
    start_threads(run, 1, 1);

    // 2-4. The data folder, the settings with recovery and their checks.
    // Without the roaming folder this is a private folder (0700) of this user; a
    // shared temporary path is never used, so when none can be made the program stops.
    std::filesystem::path folder = services.data_folder ? services.data_folder() : resolve_data_folder();
    if (folder.empty()) return std::unexpected("no private data folder could be made");
    const auto settings_path = folder / "settings.json";
    Settings s = load_settings_with_recovery(settings_path);
    const auto activity_path = folder / "activity.json";

    // 5-6. The service base; a leaderboard consent given to another base is dropped (not saved).
    const std::string api_base = service_base(env);
    if (s.leaderboardConsentBase != api_base) s.leaderboardConsentBase.reset();

    // 7. Referral identity, saved at once when new.
    {
        Settings w = s;
        RandomSource& random = services.random ? *services.random : system_random();
        if (!w.referralCode || !is_referral_code(*w.referralCode)) {
            auto code = new_referral_code(random);
            w.referralCode = code ? std::optional(*code) : std::nullopt;
        }
        if (!w.referralDeviceId) {
            auto id = random_hex_id(random);
            if (id) w.referralDeviceId = *id;
        }
        if (w.referralCode != s.referralCode || w.referralDeviceId != s.referralDeviceId)
            if (save_settings(settings_path, w)) s = std::move(w);
    }

    // 8-9. Autostart follows a choice the user made; the UI language.
    if (s.autostart) services.set_autostart ? services.set_autostart(*s.autostart) : set_autostart(*s.autostart);
    set_ui_language(s.language);

    // 10. Activity totals.
    const bool joined = s.leaderboardName && s.leaderboardConsentBase;
    LoadedTotals totals = load_totals(activity_path, LeaderboardConsent{joined, s.leaderboardGeneration});

    // 11-14. Channels, live settings, the sync folder and the AppState.
    // The sync folder follows the one roaming rule ($APPDATA, else the XDG
    // config folder), so a Linux desktop without APPDATA still has one.
    std::optional<std::filesystem::path> sync_dir;
    if (auto folder = sync_folder(env); !folder.empty()) sync_dir = std::move(folder);
    remove_stale_temp_files_at_start(folder, sync_dir, std::chrono::system_clock::now());
    auto state = std::make_shared<AppState>(settings_path, activity_path, api_base, sync_dir, s);
    *state->activity_totals.lock() = std::make_shared<Totals>(std::move(totals.totals));
    *state->fish_contact.lock() = new_fish_contact(s.catFishEnabled);
    state->hide_seek_tx = std::make_shared<Channel<HideSeekMessage>>();
    run.state = state;

    // 15. The OBS source, when enabled; without it the program runs on and obs_only has no effect.
    if (s.obs_enabled) {
        if (auto server = start_obs_server(*state)) {
            *state->obs_server.lock() = std::move(*server);
            state->obs_only_active.store(s.obs_only);
        } else {
            std::string line = "Could not start OBS source: " + server.error().message();
            services.stderr_line ? services.stderr_line(line) : void(std::fprintf(stderr, "%s\n", line.c_str()));
        }
    }

    // 16. From here on app_state() finds it, and page commands reach their handlers.
    app.register_state(state);
    app.dispatcher = std::make_unique<commands::Dispatcher>(state->shutting_down);
    register_main_window_commands(*app.dispatcher, app);
    register_skin_commands(*app.dispatcher, app);
    if (auto links = cat_fish_links(run)) register_cat_fish_contact(*app.dispatcher, links);
    register_settings_commands(*app.dispatcher, app);
    register_handover_commands(*app.dispatcher, shell, app);
    // After a display change an open settings window goes back beside its anchor.
    app.display_change_hooks.replace_settings_window = [&app](const std::vector<DisplayInfo>& list) {
        auto window = app.shell().window("settings");
        if (!window || !window->exists()) return;
        auto anchor = settings_window_anchor().lock();
        if (auto rect = settings_window_rect(list, *anchor)) set_window_rect(*window, *rect);
    };
    app.display_change_hooks.settings_changed = [&app] { emit_settings_changed(app); };
    register_workshop_commands(*app.dispatcher, app);
    register_mystery_box_commands(*app.dispatcher, app);
    // Typed copper goes to the wallet, earned boxes to the pages.
    install_rewards_handover(&keep_program_rewards(app, sync_dir));
    register_referral_commands(*app.dispatcher, app, run.transport, env);
    register_stats_commands(*app.dispatcher, app);
    register_hide_seek_page_commands(*app.dispatcher, shell, state, run.clock);

    // 17. The cat window: sized, docked or put back, shown.
    auto main = shell.window("main");
    run.displays = list_displays(shell.displays());
    run.facts.main_window = main && main->exists();
    run.facts.native_handle = run.facts.main_window && main->native_handle().has_value();
    run.facts.sync_dir = sync_dir.has_value();
    run.facts.packaged = services.packaged ? services.packaged() : is_packaged_app();
    run.facts.program_paths = update::program_paths(platform::system_program_files()).has_value();
    run.facts.referral_claimed = s.referralClaimed;
    if (services.thread_plan_decided) services.thread_plan_decided(setup_thread_plan(run.facts));

    if (run.facts.main_window) {
        place_main_window(run, *main, s);

        // 18-22. Music, the fish-tank link, the raid exchange, workshop
        // notifications and the debounced saver.
        run.saves = std::make_shared<SaveRequestTracker>(std::make_shared<SaveChannel>());
        app.settings_saves = run.saves->channel();
        app.settings_save_pending = [saves = run.saves] { return saves->pending(); };
        start_threads(run, 18, 22);

        // 23. The cat window's own events: the user's drags are remembered, scale changes re-applied.
        auto context = std::make_shared<MainWindowContext>();
        auto ops = std::make_shared<ShellMainWindowOps>(main);
        context->app = &app;
        context->window = ops.get();
        context->state = state;
        context->saves = run.saves->channel();
        context->cat_window_size = cat_window_size_of;
        app.main_window_events = [context, ops](const platform::WindowEvent& event) {
            on_main_window_event(*context, main_window_event(event));
        };
    }

    // 24-26. The tray icon with its menu; a desktop without a tray host is not an error.
    if (auto tray = create_main_tray(app, s); !tray) return std::unexpected(tray.error());
    // 27. A first start: the cat has no name yet.
    if (!s.catName) open_name_window(app);

    // 28-39. Updates, the leaderboard, and the rest of the background work.
    {
        auto settings = state->shared_settings->read();
        run.facts.referral_claimed = settings->referralClaimed;
    }
    start_threads(run, 28, 39);
    open_settings_window_for_test(app);
    return {};
}

}  // namespace zephlin
