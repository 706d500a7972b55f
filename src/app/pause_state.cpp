#include "app/pause_state.h"

#include <mutex>

namespace zephlin {
namespace {

// The game pause ends on the second consecutive "no game" report, 3 to 6 s
// after the game ends with reports every 3 s.
constexpr uint8_t kGameReleaseReports = 2;

bool paused(const PauseState& p) { return p.manual || p.game; }

// Applies one change to the pause record; false when nothing needs telling.
bool apply_mode(PauseState& p, AppState& state, PauseMode mode, uint8_t value, bool escort_on) {
    switch (mode) {
        case PauseMode::manual: {
            bool on = value != 0;
            if (p.manual == on) return false;
            p.manual = on;
            return true;
        }
        case PauseMode::resume:
            p.manual = false;
            state.hidden_by_user.store(false);
            return true;  // re-applied even when nothing changed
        case PauseMode::game_report:
            break;
    }
    if (!escort_on) {
        bool was_game = p.game;
        p.game_release_count = 0;
        p.game = false;
        return was_game;
    }
    if (p.game) {
        if (value != kNoGame) {  // a game, or unknown: start counting again
            p.game_release_count = 0;
            return false;
        }
        if (p.game_release_count < UINT8_MAX) ++p.game_release_count;
        if (p.game_release_count < kGameReleaseReports) return false;
        p.game = false;
        return true;
    }
    p.game_release_count = 0;
    if (value != kGameRunning) return false;
    p.game = true;
    return true;
}

}  // namespace

void set_pause_state(AppHandle& app, AppState& state, PauseMode mode, uint8_t value) {
    bool just_paused = false;
    bool just_resumed = false;
    {
        std::lock_guard transition(state.transition_lock);
        if (state.shutting_down.load()) return;
        bool escort_on = state.shared_settings->read()->auto_game_escort;

        auto pause = state.pause_state.lock();
        bool was_paused = paused(*pause);
        if (!apply_mode(*pause, state, mode, value, escort_on)) return;

        bool now_paused = paused(*pause);
        just_paused = now_paused && !was_paused;
        just_resumed = was_paused && !now_paused;
        if (just_paused) {
            // Close the OBS gate before the epoch moves, so nothing typed from
            // now on reaches the overlay.
            app.set_obs_input_gate(state.privacy_active.load());
            state.pause_epoch.fetch_add(1);
        } else if (just_resumed) {
            state.pause_epoch.fetch_add(1);  // the main loop refreshes the OBS state itself
        }
        if (just_paused || just_resumed) state.input_wake.changed();
        if (mode == PauseMode::resume || just_paused) app.send_hide_seek(HideSeekSignal::pause_changed);
    }

    Settings settings = state.shared_settings->snapshot();
    if (app.main_window_exists()) {
        if (just_resumed) {
            state.fullscreen_hidden.store(settings.hideFullscreen && app.foreground_covers_main_monitor());
        }
        apply_hidden_state(app, state);
    }
    app.rebuild_tray_menu(settings);
}

void set_game_pause(AppHandle& app, AppState& state, uint8_t verdict) {
    set_pause_state(app, state, PauseMode::game_report, verdict);
}

bool cat_hidden(const AppState& state) {
    return (state.pause_epoch.load() & 1) != 0 || state.obs_only_active.load() || state.hidden_by_user.load() ||
           state.fullscreen_hidden.load();
}

void apply_hidden_state(AppHandle& app, AppState& state) {
    bool hidden = cat_hidden(state);
    app.refresh_music_beat_state();
    if (hidden) {
        app.interrupt_handover_stage();
        app.emit("referral-hidden", "null");
        app.emit("desktop-hidden", "true");
        app.hide_main_window();
        app.close_hide_windows();
    } else {
        app.show_main_window();
        app.emit("desktop-hidden", "false");
    }
    app.notify_cat_fish_loop();
    app.send_hide_seek(HideSeekSignal::visibility_changed);
    state.input_wake.changed();  // a loop asleep while the cat was hidden looks again
}

void fullscreen_change_task(AppHandle& app) {
    if (!app.main_window_exists()) return;
    AppState& state = app_state(app);
    apply_hidden_state(app, state);
    app.rebuild_tray_menu(state.shared_settings->snapshot());
}

std::optional<PhysicalPoint> cursor_position(AppState& state, SystemQueries& system) {
    std::lock_guard transition(state.transition_lock);
    if ((state.pause_epoch.load() & 1) != 0 || state.shutting_down.load()) return std::nullopt;
    return system.cursor_position();
}

std::optional<std::chrono::milliseconds> idle_seconds(AppState& state, SystemQueries& system) {
    std::lock_guard transition(state.transition_lock);
    if ((state.pause_epoch.load() & 1) != 0 || state.shutting_down.load()) return std::nullopt;
    return system.input_idle_time();
}

}  // namespace zephlin
