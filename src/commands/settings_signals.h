#pragma once
// The small signals between the native side and the settings window: the
// "settings-changed" event, the two one-shot requests that open the page on a
// tab, and the text key naming why the cat is hidden.

#include <atomic>
#include <string_view>

namespace zephlin {

class AppHandle;
struct AppState;

// Set by whoever wants the next settings view to open the page on its invite
// or news tab; the view swaps each back to false, so only one view sees it.
std::atomic<bool>& open_invite_request();
std::atomic<bool>& open_news_request();

// Sends "settings-changed" (payload null) to the window "settings". The shell
// delivers a targeted event to nobody when that window does not exist, so the
// call is harmless then; any thread.
void emit_settings_changed(AppHandle& app);

// The text-table key naming why the cat is hidden: "autoPauseActive" while the
// game escort pauses it, else "obsHidden" in OBS-only mode, else
// "fullscreenHidden" while a full-screen program covers it, else "catHidden".
std::string_view hidden_reason_key(const AppState& state, bool game_paused);

}  // namespace zephlin
