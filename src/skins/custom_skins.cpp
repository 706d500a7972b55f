#include "skins/custom_skins.h"

#include "app/pause_state.h"
#include "app/settings_store.h"
#include "app/shared_settings.h"
#include "base/log.h"

namespace zephlin {

std::vector<SkinEnvelope> stored_skins_after_install(const std::vector<SkinEnvelope>& stored,
                                                     const SkinEnvelope& envelope, const Skin& skin) {
    std::vector<SkinEnvelope> next;
    for (const auto& entry : stored) {
        auto verified = verify_skin_envelope(entry);
        if (verified && verified->id == skin.id) continue;
        next.push_back(entry);
    }
    next.push_back(envelope);
    if (next.size() > kMaxCustomSkins) next.erase(next.begin(), next.end() - kMaxCustomSkins);
    return next;
}

void emit_skin(AppHandle& app, const Skin& skin) { app.emit("skin", serialize_skin(skin)); }

void emit_preset(AppHandle& app, uint64_t preset) { app.emit("preset", std::to_string(preset)); }

std::expected<Skin, std::string> install_skin(AppHandle& app, AppState& state, const SkinEnvelope& envelope) {
    auto skin = verify_skin_envelope(envelope);
    if (!skin) return std::unexpected(skin.error());

    Settings copy;
    bool saved = true;
    {
        auto settings = state.shared_settings->write();
        settings->customSkins = stored_skins_after_install(settings->customSkins, envelope, *skin);
        settings->activeSkin = skin->id;
        copy = *settings;
        if (auto result = save_settings(state.settings_path, copy); !result) {
            saved = false;
            append_update_log("install skin: settings not saved: " + result.error().message);
        }
    }
    emit_skin(app, *skin);
    app.rebuild_tray_menu(copy);
    if (app.main_window_exists()) apply_hidden_state(app, state);
    if (!saved) return std::unexpected("save");
    return skin;
}

}  // namespace zephlin
