#include "obs/obs_app.h"

#include <utility>

#include "app/ui_language.h"
#include "skins/skin_envelope.h"

namespace zephlin {

LiveObsSettings::LiveObsSettings(std::shared_ptr<SharedSettings> settings,
                                 std::function<std::string()> language_code)
    : settings_(std::move(settings)), language_code_(std::move(language_code)) {}

ObsSettingsSource::Read LiveObsSettings::try_read(ObsSettingsView& view, ObsSkinInputs& skin) {
    const std::string lang = language_code_();
    auto locked = settings_->try_read();
    if (!locked) return Read::busy;
    const Settings& s = **locked;
    view.desk_color = s.deskColor;
    view.key_color = s.keyColor;
    view.mouse_color = s.mouseColor;
    view.merit_count = s.meritCount;
    view.merit_glow_enabled = s.meritGlowEnabled;
    view.show_nametag = s.showNametag;
    view.cat_name = s.catName;
    view.lang = lang;
    view.opacity = s.opacity;
    view.preset = s.preset;
    view.custom_scale = s.scale;
    view.size = s.size;
    view.show_keyboard = s.showKeyboard;
    view.show_labels = s.showLabels;
    view.show_mouse = s.showMouse;

    // Compared in place, copied only when something changed: the stored list is not
    // small, and this runs under the program's busiest lock.
    const bool same = skin.active_id == s.activeSkin && (!s.activeSkin || skin.envelopes == s.customSkins);
    if (same) return Read::same_skin;
    skin.active_id = s.activeSkin;
    skin.envelopes = s.activeSkin ? s.customSkins : std::vector<SkinEnvelope>{};
    return Read::new_skin;
}

nlohmann::json LiveObsSettings::resolve_skin(const ObsSkinInputs& skin) {
    if (!skin.active_id) return nullptr;
    // The first stored envelope that verifies and carries the active id, as the settings
    // lookup finds it; checked here, outside the settings lock.
    for (const SkinEnvelope& envelope : skin.envelopes) {
        const auto verified = verify_skin_envelope(envelope);
        if (verified && verified->id == *skin.active_id) return skin_to_value(*verified);
    }
    return nullptr;
}

std::string ui_language_code_now() { return std::string(language_code(ui_language())); }

std::expected<std::shared_ptr<ObsServer>, std::error_code> start_obs_server(
    AppState& app, ObsServerOptions options, std::function<std::string()> language_code) {
    options.settings = std::make_shared<LiveObsSettings>(app.shared_settings, std::move(language_code));
    options.privacy = app.privacy_active.load();
    options.paused = (app.pause_epoch.load() & 1) != 0;
    auto started = start_obs_server(std::move(options));
    if (!started) return std::unexpected(started.error());
    return std::make_shared<ObsServer>(std::move(*started));
}

void stop_obs_server(std::shared_ptr<ObsServer>& slot) {
    std::shared_ptr<ObsServer> taken = std::exchange(slot, nullptr);
    if (taken) taken->stop();
}

void set_obs_input_gate(AppState& app, bool privacy, bool paused) {
    auto slot = app.obs_server.lock();
    if (*slot) set_obs_input_gate(**slot, privacy, paused);
}

void set_obs_music_beat(AppState& app, bool active, std::uint8_t strength) {
    auto slot = app.obs_server.lock();
    if (*slot) set_obs_music_beat((*slot)->shared(), active, strength);
}

void queue_obs_event(AppState& app, std::string_view name, std::string_view data_json) {
    auto slot = app.obs_server.lock();
    if (*slot) queue_obs_event(**slot, name, data_json);
}

}  // namespace zephlin
