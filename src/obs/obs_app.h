// The overlay server inside the running program: its settings come from the live
// `Settings`, its files from the embedded asset table, and its handle lives in
// `AppState::obs_server` (empty while the server is off).
//
// Lock order: transition_lock, then obs_server, then the server's `ObsShared` lock;
// music_state before obs_server. The server thread takes the Settings lock only by a
// non-waiting attempt, so callers may hold it while starting a server.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "app/app_state.h"
#include "app/shared_settings.h"
#include "obs/obs_server.h"

namespace zephlin {

// The live settings as the overlay reads them. `language_code` names the UI language in
// force; it is called on the server thread and must not wait for the Settings lock.
class LiveObsSettings : public ObsSettingsSource {
public:
    LiveObsSettings(std::shared_ptr<SharedSettings> settings, std::function<std::string()> language_code);

    Read try_read(ObsSettingsView& view, ObsSkinInputs& skin) override;
    nlohmann::json resolve_skin(const ObsSkinInputs& skin) override;

private:
    std::shared_ptr<SharedSettings> settings_;
    std::function<std::string()> language_code_;
};

// The code of the UI language in force ("en", "zh", "zh-TW", "ja", "ko", "es").
std::string ui_language_code_now();

// Starts the overlay for the program: live settings, embedded files, and the privacy
// guard's and pause's state of this moment. Takes no lock. Setup stores the result in
// `obs_server`; on failure it writes "Could not start OBS source: " + error.message().
std::expected<std::shared_ptr<ObsServer>, std::error_code> start_obs_server(
    AppState& app, ObsServerOptions options = {}, std::function<std::string()> language_code = ui_language_code_now);

// Takes the server out of its slot and stops it (joins its thread); an empty slot does
// nothing. The caller holds `obs_server` (the exit sequence: transition_lock first).
void stop_obs_server(std::shared_ptr<ObsServer>& slot);

// Under `obs_server`: the privacy and pause state for a running server; nothing while off.
void set_obs_input_gate(AppState& app, bool privacy, bool paused);

// Under `obs_server`: the music beat for a running server; nothing while off.
void set_obs_music_beat(AppState& app, bool active, std::uint8_t strength);

// Under `obs_server`: queues "key", "click" or "cursor" for a running server. The main
// loop calls it under transition_lock after checking the pause generation.
void queue_obs_event(AppState& app, std::string_view name, std::string_view data_json);

}  // namespace zephlin
