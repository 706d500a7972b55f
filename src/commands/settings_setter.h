#pragma once
// settings_set: the one command through which the settings window changes a
// single setting. Each key checks its value, changes the live Settings by one
// of three paths, saves, applies the change to the running program and tells
// the pages.
//
//   direct path ("manualPause"): no stored setting; the pause routine does it all.
//   copy path (display, OBS, music, game escort, privacy, fish tank, handover):
//     a copy is changed and saved first; only a saved copy becomes live.
//   live path (looks, colours, language): the live record changes at once and is
//     then saved; a failed save still answers "save" so the user knows the change
//     will not survive a restart.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "commands/settings_services.h"

namespace zephlin {

class AppHandle;
struct AppState;

// The window that sent the command.
struct SettingsCaller {
    std::string label;
    std::function<void(std::string)> set_title;  // may be empty
};

// Null on success, else one of "forbidden", "invalid", "unavailable", "save",
// "obsStart", "invalidAudio", "unknown". Runs on the main thread.
std::expected<void, std::string> settings_set(AppHandle& app, AppState& state, const SettingsServices& services,
                                              const SettingsCaller& caller, std::string_view key, const Json& value);

// A peripheral colour: null or "" clears it, "#" and six hexadecimal digits are
// kept in lower case; anything else is not a colour.
std::expected<std::optional<std::string>, std::string> parse_optional_color(const Json& value);

// The upload's checks, before anything is written: the clip's bytes and its
// lower-case extension, or "invalidAudio".
struct HandoverUpload {
    std::string bytes;
    std::string extension;
    std::string name;  // as sent
};
std::expected<HandoverUpload, std::string> check_handover_upload(const Json& value);

}  // namespace zephlin
