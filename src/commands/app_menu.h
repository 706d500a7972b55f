#pragma once
// The app menu: the one native menu of the program, shown by the tray icon and popped up over
// the cat on a right click. It is rebuilt from scratch from a settings snapshot and the live
// pause and hidden flags whenever something it shows may have changed.

#include <string_view>

#include "platform/menu.h"

namespace zephlin {

class ProgramHandle;
struct AppState;
struct Settings;

// The live flags the menu shows besides the settings.
struct MenuLiveState {
    bool manual_pause = false;
    bool game_pause = false;
    bool hiding_away = false;      // the cat is away hiding in a folder
    bool cat_hidden = false;       // the desktop cat is out of sight (pause, user, full screen, OBS only)
    bool hidden_by_user = false;
    std::string_view hidden_reason_key = "catHidden";  // text key of the disabled status line
};

// Pure: the menu in the UI language in force.
platform::Menu build_app_menu(const Settings& snapshot, const MenuLiveState& live);
// The same with the live flags read from the state (pause_state is locked briefly).
MenuLiveState menu_live_state(AppState& state);
platform::Menu build_app_menu(AppState& state, const Settings& snapshot);

// Puts a freshly built menu on the tray icon (when it exists) and tells the settings window.
// Any thread: the menu is built here and handed to the main thread.
void rebuild_tray_menu(ProgramHandle& app, const Settings& snapshot);

}  // namespace zephlin
