#pragma once
// Pause and hidden state.
//
// The desktop cat is out of sight for four independent reasons: input
// monitoring is paused (by the user, or by the game escort while a game runs),
// the user hid it from the tray, a full-screen program covers its display, or
// OBS-only mode is in force. pause_epoch counts the changes between paused and
// not paused (odd: paused), so threads notice a pause without a lock.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/app_handle.h"
#include "app/app_state.h"

namespace zephlin {

enum class PauseMode : uint8_t {
    manual = 0,       // value: 1 pauses, 0 ends the user's pause
    resume = 1,       // clears the user's pause and hide; value unused
    game_report = 2,  // value: a GameVerdict
};

enum GameVerdict : uint8_t {
    kNoGame = 0,
    kGameRunning = 1,
    kGameUnknown = 2,  // the check failed
};

// The one writer of PauseState and pause_epoch. Main thread only. Does
// nothing while shutting down or when nothing changes; on a change it tells
// the OBS server, the hide-and-seek runtime, the window and the tray.
void set_pause_state(AppHandle& app, AppState& state, PauseMode mode, uint8_t value);
// set_pause_state with a game-escort report.
void set_game_pause(AppHandle& app, AppState& state, uint8_t verdict);

// Posted by the game guard to the main thread every cycle.
struct GamePauseTask {
    AppHandle* app;
    std::shared_ptr<AppState> state;
    uint8_t verdict;
    void operator()() const { set_game_pause(*app, *state, verdict); }
};

// Whether the desktop cat is out of sight. Away hiding in a folder does not
// count.
bool cat_hidden(const AppState& state);

// Makes the window and the pages agree with cat_hidden. Main thread only.
void apply_hidden_state(AppHandle& app, AppState& state);

// Posted by the main loop when fullscreen_hidden changes.
void fullscreen_change_task(AppHandle& app);

// Nothing while monitoring is paused, while shutting down, or when the system
// cannot tell. Both take transition_lock, so they never answer from the
// middle of a pause change or of the exit.
std::optional<PhysicalPoint> cursor_position(AppState& state, SystemQueries& system);
std::optional<std::chrono::milliseconds> idle_seconds(AppState& state, SystemQueries& system);

}  // namespace zephlin
