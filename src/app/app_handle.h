#pragma once
// What the application core asks of the world around it, as narrow
// interfaces: the integrator adapts the real shell, platform and later
// subsystems to them; tests use fakes. Feature code here never sees GTK.

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "app/app_state.h"

namespace zephlin {

// Messages of the hide-and-seek channel that the core sends.
enum class HideSeekSignal {
    pause_changed,       // monitoring just paused, or resume: end a hide or peek at once
    visibility_changed,  // the cat was shown or hidden: wake the loop
    recall,              // the user calls a cat that is away hiding back
    settings_changed,    // "hideSeek" was switched: look at it again
};

// The application handle: the shell's windows and events, plus the hooks of
// the subsystems the pause and hidden state must tell.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // The state setup registered; null before that.
    virtual std::shared_ptr<AppState> managed_state() = 0;

    // Events carry serialised JSON. Safe from any thread; false when the
    // event could not be sent.
    virtual bool emit(std::string_view event, std::string_view payload_json) = 0;
    virtual bool emit_to(std::string_view window_label, std::string_view event, std::string_view payload_json) = 0;

    // The window "main" (main thread only).
    virtual bool main_window_exists() = 0;
    virtual void show_main_window() = 0;
    virtual void hide_main_window() = 0;
    // Whether a full-screen program covers the main window's display; false
    // when the window cannot be had.
    virtual bool foreground_covers_main_monitor() = 0;

    // Hooks of later subsystems.
    // Tells a running OBS server that input is now paused (called while
    // transition_lock and pause_state are held; takes the obs_server lock).
    virtual void set_obs_input_gate(bool privacy_active) = 0;
    virtual void refresh_music_beat_state() = 0;
    virtual void interrupt_handover_stage() = 0;
    virtual void close_hide_windows() = 0;
    virtual void notify_cat_fish_loop() = 0;
    virtual void send_hide_seek(HideSeekSignal signal) = 0;
    // Rebuilds the tray menu from the copy (also tells the settings window).
    virtual void rebuild_tray_menu(const Settings& settings) = 0;
};

// Facts the core asks of the system.
class SystemQueries {
public:
    virtual ~SystemQueries() = default;
    // Physical screen pixels; nothing when the system cannot tell.
    virtual std::optional<PhysicalPoint> cursor_position() = 0;
    // Time since the user's last input; nothing when the system cannot tell.
    virtual std::optional<std::chrono::milliseconds> input_idle_time() = 0;
    // Gives as much of the process's memory back to the system as it can.
    virtual void trim_working_set() = 0;
};

}  // namespace zephlin
