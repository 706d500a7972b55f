#include "app/exit_sequence.h"

#include <system_error>
#include <thread>

#include "app/app_state.h"
#include "app/settings_store.h"
#include "app/setup.h"
#include "app/texts.h"
#include "obs/obs_app.h"
#include "bridge/bridge_server.h"
#include "commands/mystery_box_commands.h"
#include "shell/shell.h"

namespace zephlin {

namespace {

constexpr const char* kSideWindows[] = {"settings", "stats", "name", "invite"};

class StateLeaderboardHost final : public LeaderboardHost {
public:
    StateLeaderboardHost(ProgramHandle& app, std::shared_ptr<AppState> state) : app_(app), state_(std::move(state)) {}

    void with_settings_and_totals(const std::function<void(const LeaderboardSettings&, Totals&)>& work) override {
        auto settings = state_->shared_settings->read();
        LeaderboardSettings view = leaderboard_view(*settings);
        auto totals = state_->activity_totals.lock();
        work(view, **totals);
    }

    LeaderboardSettings settings() override { return leaderboard_view(*state_->shared_settings->read()); }

    void with_totals(const std::function<void(Totals&)>& work) override {
        auto totals = state_->activity_totals.lock();
        work(**totals);
    }

    bool take_submit_now() override { return state_->leaderboard_submit_now.exchange(false); }
    bool farewell_running() override { return state_->farewell_running.load(); }
    bool farewell_done() override { return state_->farewell_done.load(); }

    void end_program(int32_t code) override {
        // Settings changed in the last moments (a drag of the cat just before
        // quitting) are still waiting in the debounced saver: write them now.
        if (app_.settings_save_pending && app_.settings_save_pending())
            save_settings_quiet(state_->settings_path, state_->shared_settings->snapshot());
        // Copper typed in the last moments may still be on its way to the wallet.
        flush_kept_copper(std::chrono::seconds(2));
        state_->exit_allowed.store(true);
        app_.shell().request_exit(code);
    }

private:
    static LeaderboardSettings leaderboard_view(const Settings& s) {
        return {s.installId, s.leaderboardName, s.leaderboardConsentBase, s.leaderboardGeneration};
    }

    ProgramHandle& app_;
    std::shared_ptr<AppState> state_;
};

}  // namespace

std::string farewell_payload() {
    RecordWriter payload;
    payload.add("message", ui_texts().farewell).add("durationMs", kFarewellDurationMs);
    return payload.finish();
}

void on_exit_requested(ProgramHandle& app, shell::ExitRequest& request) {
    std::shared_ptr<AppState> state = app.managed_state();
    // Before setup has built the state there is nothing to wind down.
    if (!state) return;
    if (state->exit_allowed.load()) return;  // the leaderboard thread's own request
    if (request.code != kPassThroughExitCode) request.prevent();
    if (state->shutting_down.exchange(true)) return;  // already under way
    state->input_wake.changed();

    // A periodic leaderboard submission in flight ends now, so the leaderboard
    // thread takes the exit code at once.
    leaderboard_shutdown_signal().cancel();
    // The workshop site can no longer change what is being wound down.
    bridge::workshop_bridge_stop()->request();

    app.refresh_music_beat_state();
    {
        std::lock_guard transition(state->transition_lock);
        auto obs = state->obs_server.lock();
        stop_obs_server(*obs);
    }

    bool farewell = false;
    if (auto main = app.shell().window("main"); main && main->exists()) {
        app.interrupt_handover_stage();
        // Headless, no one sees the window: no farewell to wait for.
        const bool visible = main->is_visible() && app.shell().platform().windows_on_screen();
        if (visible && !state->hiding_away.load()) {
            app.shell().emit_json_text("app-exiting", farewell_payload());
            farewell = true;
        }
    }
    state->farewell_running.store(farewell);

    for (const char* label : kSideWindows)
        if (auto window = app.shell().window(label)) window->close();

    state->leaderboard_tx->send(request.code.value_or(0));
}

std::shared_ptr<LeaderboardHost> make_leaderboard_host(ProgramHandle& app, std::shared_ptr<AppState> state) {
    return std::make_shared<StateLeaderboardHost>(app, std::move(state));
}

bool start_detached_thread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace zephlin
