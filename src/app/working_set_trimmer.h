#pragma once
// Gives memory back to the system while the cat is out of sight or the user
// is away: at most once per quiet stretch, and never twice within 120 s.

#include <chrono>
#include <optional>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "base/clock.h"

namespace zephlin {

inline constexpr std::chrono::seconds kTrimIdleThreshold{60};
inline constexpr std::chrono::seconds kTrimMinimumGap{120};

// The trimmer's decision, one tick at a time.
class TrimSchedule {
public:
    // True when the process should be trimmed now.
    bool tick(bool quiet, std::chrono::steady_clock::time_point now);

private:
    std::optional<std::chrono::steady_clock::time_point> last_trim_;
    bool stretch_trimmed_ = false;
};

// Quiet: the cat is hidden or away hiding, or the user has been idle 60 s or
// more. An idle time that cannot be read does not make it quiet.
bool program_is_quiet(AppState& state, SystemQueries& system);

// Body of the trimmer thread: one tick per second until shutting down.
void trim_working_set_loop(AppState& state, SystemQueries& system, Clock& clock);

}  // namespace zephlin
