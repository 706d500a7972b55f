#include "skins/workshop_events.h"

#include "base/ascii.h"
#include "base/json.h"
#include "net/http_client.h"

namespace zephlin {

std::string workshop_page_url() {
    // The maker's web site (the menu's website address).
    return "https://www.zephlin.app/workshop/index.html";
}

LibraryResult broadcast_workshop_state(AppHandle& app, const std::filesystem::path& folder, bool skin, bool keyboard) {
    auto state = load_active_workshop_state(folder);
    if (!state) return std::unexpected(state.error());
    if (skin) {
        std::string payload = serialize_workshop_skin(state->skin);
        app.emit_to("main", "workshop-skin-changed", payload);
        app.emit_to("hide-folder", "workshop-skin-changed", payload);
    }
    if (keyboard)
        app.emit_to("main", "workshop-keyboard-changed",
                    state->keyboard ? serialize_workshop_keyboard(*state->keyboard) : "null");
    app.emit_to("settings", "workshop-library-changed", "null");
    return {};
}

void reset_workshop_skin(AppHandle& app) {
    std::lock_guard lock(workshop_lock());
    auto folder = workshop_skins_dir();
    if (!folder) return;
    auto selection = read_workshop_selection(*folder);
    if (!selection || !selection->skinId) return;
    if (apply_workshop_selection(*folder, std::nullopt)) (void)broadcast_workshop_state(app, *folder, true, true);
}

void on_settings_file_drop(AppHandle& app, std::string_view window_label, const std::vector<std::string>& paths) {
    if (window_label != "settings") return;
    for (const auto& path : paths) {
        std::string name = std::filesystem::path(path).filename().string();
        auto dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0) continue;
        std::string extension = ascii_lower(name.substr(dot + 1));
        if (extension == "zephlin" || extension == "zephkb") {
            std::string text;
            append_json_string(text, kDropDisabledText);
            app.emit_to("settings", "workshop-drop-result", text);
            return;
        }
    }
}

}  // namespace zephlin
