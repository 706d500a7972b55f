#pragma once
// Commands of the cat's page in the main window that belong to the program's
// life: the start-up handshake and the farewell acknowledgement.

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"

namespace zephlin {

class ProgramHandle;
struct AppState;
namespace shell {
class ShellWindow;
struct Invocation;
}
namespace commands {
class Dispatcher;
}

// The page's start-up handshake: zoom, mood, shown-or-hidden state and the
// page's first events; then referral bubbles may appear. Answers null.
Json renderer_ready(ProgramHandle& app, shell::ShellWindow& caller);

// The page's farewell has ended: the exit need not wait for it any longer.
Json exit_animation_done(AppState& state);

// "window.__zephlinMood = {"angerSeconds":...,"zoom":...};"
std::string mood_script(const std::optional<std::string>& anger_seconds_variable, double zoom);
// "ZEPHLIN_SLEEP_TEST_SECONDS" (digits only, 1..3600) as milliseconds, else 1,800,000.
uint64_t sleep_idle_ms(const std::optional<std::string>& variable);

// Pops the app menu up at the cursor over the calling window. Answers null.
Json show_menu(ProgramHandle& app, shell::ShellWindow& caller);
// Opens the shop's custom-cat section in the browser. Answers null.
Json open_shop();

// Registers the main window's commands (and the name and menu commands) with the dispatcher.
void register_main_window_commands(commands::Dispatcher& dispatcher, ProgramHandle& app);

}  // namespace zephlin
