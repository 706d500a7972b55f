#pragma once
// Telling the pages about the workshop library: every change is followed by
// one broadcast while workshop_lock() is still held, so the events of two
// changes never interleave.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "skins/workshop_library.h"

namespace zephlin {

// "https://…/workshop/index.html" on the maker's site.
std::string workshop_page_url();

// "workshop-skin-changed" (main, hide-folder) with the skin flag,
// "workshop-keyboard-changed" (main) with the keyboard flag, and always
// "workshop-library-changed" (settings). Nothing is sent when the state cannot
// be built. The caller holds workshop_lock().
LibraryResult broadcast_workshop_state(AppHandle& app, const std::filesystem::path& folder, bool skin, bool keyboard);

// Takes off the worn pack, if any (a built-in or signed skin was chosen). Quiet.
void reset_workshop_skin(AppHandle& app);

inline constexpr std::string_view kDropDisabledText = "disabled: skins are unlocked via the in-app Mystery Box";
// Files dropped on the settings window: the first pack or theme file among the
// paths is answered with "workshop-drop-result"; nothing is read or stored.
void on_settings_file_drop(AppHandle& app, std::string_view window_label, const std::vector<std::string>& paths);

}  // namespace zephlin
