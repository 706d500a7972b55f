#pragma once
// The cat steps aside while another program fills its monitor or a game runs:
// the full-screen test (once per second from the main loop), the game guard
// thread (every 3 s) and its list of games.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "base/clock.h"
#include "platform/displays.h"
#include "platform/input.h"

namespace zephlin {

inline constexpr int32_t kFullscreenEdgeTolerance = 2;  // physical pixels

// Whether the foreground window covers the whole monitor the cat is on. The
// program's own windows, the desktop and panels, minimised windows and
// maximised windows with a title bar never count.
bool covers_cat_monitor(const platform::ForegroundWindow& fg, const std::optional<platform::Rect>& cat_rect,
                        const std::vector<platform::Monitor>& monitors);

// The same, asked of the system for the cat window; false whenever a fact is missing. The
// cat window and the monitors are asked for only when the foreground window could count.
bool foreground_covers_monitor(platform::InputSystem* input, platform::WindowId cat_window,
                               const platform::Displays& displays);

// The games whose running makes the escort pause the cat.
std::span<const std::string_view> game_executables();
// Compared without regard to ASCII case.
bool is_game_executable(std::string_view base_name);

// The file name at the end of a path or of a command line's first word, with
// '/' or '\' as separators (programs run through a compatibility layer keep
// their Windows paths); empty when there is none.
std::string_view executable_base_name(std::string_view path);

// 1 a game runs, 0 none, 2 the process list cannot be read.
uint8_t game_verdict(platform::InputSystem* input);

inline constexpr std::chrono::seconds kGameGuardPeriod{3};

// Every 3 s while the escort setting is on, hands the verdict to `report`
// (which posts it to the main thread); until shutting down.
void run_game_guard(AppState& state, platform::InputSystem* input, Clock& clock,
                    const std::function<void(uint8_t verdict)>& report);

}  // namespace zephlin
