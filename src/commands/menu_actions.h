#pragma once
// Every menu choice ends here: the ids of the app menu and of the settings page's buttons
// ("action:quit", "toggle:clickThrough", "preset:4", "size:small", "reminder:30", ...), each
// carried out by run_menu_action. Ids are compared exactly; numbers are plain decimals.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zephlin {

class ProgramHandle;
struct Settings;
namespace commands {
class Dispatcher;
}

// The maker's web site: the shop, the fish-tank download and the workshop live under it.
inline constexpr std::string_view kWebsite = "https://www.zephlin.app";

// Digits only, no sign, no blanks, within range.
std::optional<uint64_t> parse_decimal_u64(std::string_view text);
std::optional<uint32_t> parse_decimal_u32(std::string_view text);

// Carries out one id; unknown or malformed ids do nothing. Main thread.
void run_menu_action(ProgramHandle& app, std::string_view id);

// Whether the settings page may run the id.
bool settings_action_admits(std::string_view id, const Settings& settings, bool hiding_away, bool packaged);

// Registers settings_action.
void register_menu_action_commands(commands::Dispatcher& dispatcher, ProgramHandle& app);

}  // namespace zephlin
