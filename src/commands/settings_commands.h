#pragma once
// Wires the settings window's commands (settings_set, settings_get,
// settings_fish_connected) into the dispatcher with the program's real
// services.

#include "commands/settings_services.h"

namespace zephlin {

class ProgramHandle;
namespace commands {
class Dispatcher;
}

// The services over the running program's shell and platform.
SettingsServices program_settings_services(ProgramHandle& app);

void register_settings_commands(commands::Dispatcher& dispatcher, ProgramHandle& app);

// "ZEPHLIN_SETTINGS_TEST_OPEN": when set to "1", setup opens the settings
// window at once so end-to-end tests can reach it without the tray.
inline constexpr const char* kSettingsTestOpenVariable = "ZEPHLIN_SETTINGS_TEST_OPEN";
void open_settings_window_for_test(ProgramHandle& app);

}  // namespace zephlin
