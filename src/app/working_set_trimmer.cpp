#include "app/working_set_trimmer.h"

#include "app/pause_state.h"

namespace zephlin {

bool TrimSchedule::tick(bool quiet, std::chrono::steady_clock::time_point now) {
    if (!quiet) {
        stretch_trimmed_ = false;
        return false;
    }
    if (stretch_trimmed_) return false;
    if (last_trim_ && now - *last_trim_ < kTrimMinimumGap) return false;  // try again next tick
    last_trim_ = now;
    stretch_trimmed_ = true;
    return true;
}

bool program_is_quiet(AppState& state, SystemQueries& system) {
    if (cat_hidden(state) || state.hiding_away.load()) return true;
    std::optional<std::chrono::milliseconds> idle = idle_seconds(state, system);
    return idle && *idle >= kTrimIdleThreshold;
}

void trim_working_set_loop(AppState& state, SystemQueries& system, Clock& clock) {
    TrimSchedule schedule;
    while (!state.shutting_down.load()) {
        if (schedule.tick(program_is_quiet(state, system), clock.mono_now())) system.trim_working_set();
        clock.sleep_for(std::chrono::seconds(1));
    }
}

}  // namespace zephlin
