#pragma once
// The orderly end. The program never ends the moment it is asked to: the
// first exit request is held back, the shutdown starts once, a visible cat
// plays its farewell, the side windows close, and the leaderboard thread
// takes over. That thread saves the totals, sends the last submission and then
// lets the exit through (exit_allowed), at the latest about 5.5 s later.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/json.h"
#include "rewards/leaderboard.h"

namespace zephlin {

struct AppState;
class ProgramHandle;
namespace shell {
struct ExitRequest;
}

// An exit request with this code is never held back (the updater's restart).
inline constexpr int kPassThroughExitCode = 2147483647;
inline constexpr int kFarewellDurationMs = 5000;

// {"message": the farewell text of the UI language, "durationMs": 5000}, compact.
std::string farewell_payload();

// The run-event handler for exit requests (main thread).
void on_exit_requested(ProgramHandle& app, shell::ExitRequest& request);

// The leaderboard thread's view of the running program: the settings and
// totals locks in the program's order, the farewell flags, and the end: a
// pending settings save is written, exit_allowed set, and the shell asked to exit.
std::shared_ptr<LeaderboardHost> make_leaderboard_host(ProgramHandle& app, std::shared_ptr<AppState> state);

// A detached thread; false when none could be started.
bool start_detached_thread(std::function<void()> body);

}  // namespace zephlin
