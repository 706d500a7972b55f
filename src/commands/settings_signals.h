#pragma once
// What tells the settings window that its view is stale, why the cat is hidden, and the
// one-shot requests that make the next settings view open a given tab.

#include <atomic>
#include <string_view>

namespace zephlin {

class AppHandle;
struct AppState;

// Sends "settings-changed" (no payload) to the settings window when it exists.
void emit_settings_changed(AppHandle& app);

// The text-table key saying why the cat is out of sight: "autoPauseActive" (game escort),
// "obsHidden", "fullscreenHidden" or "catHidden".
std::string_view hidden_reason_key(const AppState& state, bool game_paused);

// Read and cleared by the settings view: select the invite or the news tab next time.
std::atomic<bool>& open_invite_request();
std::atomic<bool>& open_news_request();

}  // namespace zephlin
