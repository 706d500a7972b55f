#include "commands/settings_signals.h"

#include "app/app_handle.h"
#include "app/app_state.h"

namespace zephlin {

void emit_settings_changed(AppHandle& app) { app.emit_to("settings", "settings-changed", "null"); }

std::string_view hidden_reason_key(const AppState& state, bool game_paused) {
    if (game_paused) return "autoPauseActive";
    if (state.obs_only_active.load()) return "obsHidden";
    if (state.fullscreen_hidden.load()) return "fullscreenHidden";
    return "catHidden";
}

std::atomic<bool>& open_invite_request() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::atomic<bool>& open_news_request() {
    static std::atomic<bool> flag{false};
    return flag;
}

}  // namespace zephlin
