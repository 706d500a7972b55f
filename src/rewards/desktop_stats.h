#pragma once
// The stats window's commands: the user's own counts (today, this week, all
// time) and joining or leaving the leaderboard. Each acts only for the window
// "stats"; every call reads the live settings and totals.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "base/random.h"

namespace zephlin {

class ProgramHandle;
namespace commands {
class Dispatcher;
}

// {"lang","counts":[today,week,all],"catName","sharing"}; nothing for another window.
std::optional<std::string> my_stats(std::string_view caller, AppState& state, std::string_view lang, int32_t today);

struct LeaderboardChoice {
    std::function<std::expected<void, std::string>(const Settings&)> save;
    RandomSource& random;
};
// Joins (needs a cat name) or leaves the leaderboard; false when refused:
// another window, no cat name, no install id could be made, or a failed save.
bool set_leaderboard(std::string_view caller, AppState& state, bool join, const LeaderboardChoice& choice);

// The leaderboard page of the service base in the user's language.
std::string leaderboard_url(std::string_view api_base, std::string_view lang);

// my_stats, set_leaderboard and open_leaderboard (open_cat_name lives with the cat name).
void register_stats_commands(commands::Dispatcher& dispatcher, ProgramHandle& app);

}  // namespace zephlin
