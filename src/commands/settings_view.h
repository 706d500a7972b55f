#pragma once
// settings_get: everything the settings window shows, built fresh on every
// request as one JSON object whose members (in every nested object too) are in
// ascending byte order. settings_fish_connected answers the fish-tank check
// alone, for the page's poll.

#include <cstdint>
#include <filesystem>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "commands/settings_services.h"
#include "rewards/merit.h"

namespace zephlin {

class AppHandle;
struct AppState;

inline constexpr std::string_view kSettingsViewVersion = "0.1.26";

// The view as compact JSON, or "forbidden" for any window but "settings".
// Clears the one-shot open requests it reports.
std::expected<std::string, std::string> build_settings_view(std::string_view caller_label, AppHandle& app,
                                                            AppState& state, const SettingsServices& services);

std::expected<bool, std::string> settings_fish_connected(std::string_view caller_label,
                                                         const SettingsServices& services);

// {"id", "label", "selected"}.
Json write_option_item(std::string_view id, std::string_view label, bool selected);

// Whether the fish-tank program's heartbeat file ("fish-glass.json", at most
// 4096 bytes) has version 1, a process id, a tank size and a time stamp at most
// 3000 ms old. Any fault answers false.
bool fish_heartbeat_alive(const std::optional<std::filesystem::path>& sync_dir, uint64_t now_ms);
bool fish_heartbeat_text_alive(std::string_view text, uint64_t now_ms);

}  // namespace zephlin
