#include "commands/settings_setter.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <unistd.h>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/appearance.h"
#include "app/pause_state.h"
#include "app/settings_store.h"
#include "app/texts.h"
#include "app/ui_language.h"
#include "base/ascii.h"
#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/crypto.h"
#include "base/log.h"
#include "desktop/handover_audio.h"
#include "commands/settings_signals.h"
#include "obs/obs_app.h"

namespace zephlin {

namespace {

using Result = std::expected<void, std::string>;

std::unexpected<std::string> fail(std::string_view code) { return std::unexpected(std::string(code)); }

// ---- the copy path ----

// Changes a copy under the Settings lock, saves it, and makes it live only when
// the save succeeded. `after` runs under the lock once the copy is live.
template <class Change, class After>
Result change_copy(AppState& state, Change change, After after) {
    auto live = state.shared_settings->write();
    Settings copy = clone_settings(*live);
    change(copy);
    if (!save_settings(state.settings_path, copy)) return fail("save");
    *live = std::move(copy);
    after(*live);
    return {};
}

template <class Change>
Result change_copy(AppState& state, Change change) {
    return change_copy(state, change, [](const Settings&) {});
}

void emit_appearance_of(AppHandle& app, const Settings& settings) {
    emit_appearance(app, appearance_view(settings, ui_texts().code));
}

Result set_display(AppState& state, const SettingsServices& services, const Json& value) {
    if (!value.is_string()) return fail("invalid");
    const std::string id = value.get<std::string>();
    const std::vector<DisplayInfo> displays = services.displays ? services.displays() : std::vector<DisplayInfo>{};
    bool connected = false;
    for (const DisplayInfo& d : displays) connected = connected || d.id == id;
    if (!connected) return fail("unavailable");
    if (auto saved = change_copy(state, [&](Settings& s) { s.preferred_display = id; }); !saved) return saved;
    // The re-dock task tells the settings window itself once the cat has moved.
    if (services.post_redock) services.post_redock();
    return {};
}

Result set_obs(AppHandle& app, AppState& state, const SettingsServices& services, std::string_view key,
               const Json& value) {
    if (!value.is_boolean()) return fail("invalid");
    const bool on = value.get<bool>();
    {
        std::lock_guard transition(state.transition_lock);
        if (state.shutting_down.load()) return fail("forbidden");
        auto live = state.shared_settings->write();
        auto slot = state.obs_server.lock();
        Settings copy = clone_settings(*live);
        std::shared_ptr<ObsServer> started;
        auto start = [&]() -> Result {
            if (!services.start_obs) return fail("obsStart");
            auto server = services.start_obs();
            if (!server || !*server) return fail("obsStart");
            started = std::move(*server);
            return {};
        };
        if (key == "obsEnabled") {
            copy.obs_enabled = on;
            if (!on) copy.obs_only = false;
            if (on && !*slot)
                if (auto ok = start(); !ok) return ok;
        } else {
            if (on && !*slot) return fail("unavailable");
            copy.obs_only = on;
            if (copy.obs_enabled && !*slot)
                if (auto ok = start(); !ok) return ok;
        }
        if (!save_settings(state.settings_path, copy)) {
            if (started) stop_obs_server(started);
            return fail("save");
        }
        if (!copy.obs_enabled) {
            if (*slot) stop_obs_server(*slot);
        } else if (started) {
            *slot = std::move(started);
        }
        state.obs_only_active.store(copy.obs_only && *slot != nullptr);
        *live = std::move(copy);
    }
    if (state.obs_only_active.load() && services.recall_hiding_cat) services.recall_hiding_cat();
    if (app.main_window_exists()) apply_hidden_state(app, state);
    {
        auto music = state.music_state.lock();
        set_obs_music_beat(state, music->last_active, music->last_strength);
    }
    // The menu offers hiding or bringing back the cat, which OBS-only mode changes: rebuilt,
    // which also tells the settings window.
    app.rebuild_tray_menu(state.shared_settings->snapshot());
    return {};
}

// ---- the handover clip ----

bool bad_name_byte(std::string_view name, std::size_t i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return true;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    return c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F &&
           static_cast<unsigned char>(name[i + 1]) >= 0x80;
}

// Writes the clip under a temporary name and renames it over the final one;
// nothing is left behind on failure. The temporary name follows from the clip, so
// anyone can foresee it: it is always created new, never written through whatever
// was planted there.
Result write_clip(const std::filesystem::path& folder, const std::string& stored_name, const HandoverUpload& upload) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("save");
    const std::filesystem::path final_path = folder / stored_name;
    std::filesystem::path temporary = final_path;
    temporary.replace_extension("uploading");
    auto pending = PendingFile::create_named(final_path, temporary.filename().string(), LinkTarget::replace);
    if (!pending || !pending->write_flushed(upload.bytes) || !pending->commit()) return fail("save");
    return {};
}

Result set_handover_audio(AppHandle& app, AppState& state, const Json& value) {
    const std::filesystem::path folder = state.settings_path.parent_path();
    if (folder.empty()) return fail("save");
    auto live = state.shared_settings->write();
    std::optional<std::filesystem::path> old_clip;
    if (live->shiftHandoverAudio)
        if (auto file = handover_audio_path(folder, *live->shiftHandoverAudio)) old_clip = file->path;

    Settings copy = clone_settings(*live);
    std::optional<std::filesystem::path> created;  // a file this call made
    std::optional<std::filesystem::path> new_clip;
    if (value.is_null()) {
        copy.shiftHandoverAudio.reset();
        copy.shiftHandoverAudioName.reset();
    } else {
        auto upload = check_handover_upload(value);
        if (!upload) return std::unexpected(upload.error());
        const std::string stored_name = std::string(kHandoverAudioPrefix) + sha256_hex(upload->bytes) + "." + upload->extension;
        if (auto written = write_clip(folder, stored_name, *upload); !written) return written;
        new_clip = folder / stored_name;
        if (new_clip != old_clip) created = new_clip;
        copy.shiftHandoverAudio = stored_name;
        copy.shiftHandoverAudioName = upload->name;
    }
    std::error_code ec;
    if (!save_settings(state.settings_path, copy)) {
        if (created) std::filesystem::remove(*created, ec);
        return fail("save");
    }
    if (old_clip && old_clip != new_clip) std::filesystem::remove(*old_clip, ec);
    *live = std::move(copy);
    emit_appearance_of(app, *live);
    return {};
}

// ---- the live path ----

bool is_language_choice(std::string_view code) {
    static constexpr std::array<std::string_view, 7> kChoices = {"auto", "en", "zh", "zh-TW", "ja", "ko", "es"};
    for (std::string_view c : kChoices)
        if (c == code) return true;
    return false;
}

// Checks and applies one live key; false when the key is not a live key.
std::optional<Result> change_live(Settings& s, std::string_view key, const Json& value) {
    auto boolean = [&](bool& field) -> Result {
        if (!value.is_boolean()) return fail("invalid");
        field = value.get<bool>();
        return {};
    };
    auto colour = [&](std::optional<std::string>& field) -> Result {
        auto parsed = parse_optional_color(value);
        if (!parsed) return std::unexpected(parsed.error());
        field = std::move(*parsed);
        return {};
    };
    if (key == "opacity") {
        if (!value.is_number()) return fail("invalid");
        const double n = value.get<double>();
        if (!std::isfinite(n)) return fail("invalid");
        s.opacity = std::round(std::clamp(n, kMinOpacity, kMaxOpacity) * 100.0) / 100.0;
        return Result{};
    }
    if (key == "showKeyboard") return boolean(s.showKeyboard);
    if (key == "showMouse") return boolean(s.showMouse);
    if (key == "locked") return boolean(s.locked);
    if (key == "showNametag") return boolean(s.showNametag);
    if (key == "greenScreen") return boolean(s.greenScreen);
    if (key == "keyColor") return colour(s.keyColor);
    if (key == "deskColor") return colour(s.deskColor);
    if (key == "mouseColor") return colour(s.mouseColor);
    if (key == "resetPeripherals") {
        s.keyColor.reset();
        s.deskColor.reset();
        s.mouseColor.reset();
        return Result{};
    }
    if (key == "language") {
        if (!value.is_string() || !is_language_choice(value.get_ref<const std::string&>())) return fail("invalid");
        s.language = value.get<std::string>();
        set_ui_language(s.language);
        return Result{};
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> parse_optional_color(const Json& value) {
    if (value.is_null()) return std::optional<std::string>();
    if (!value.is_string()) return std::unexpected(std::string("invalid"));
    const std::string& text = value.get_ref<const std::string&>();
    if (text.empty()) return std::optional<std::string>();
    if (text.size() != 7 || text[0] != '#') return std::unexpected(std::string("invalid"));
    for (std::size_t i = 1; i < 7; ++i) {
        const char c = text[i];
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return std::unexpected(std::string("invalid"));
    }
    return std::optional<std::string>(ascii_lower(text));
}

std::expected<HandoverUpload, std::string> check_handover_upload(const Json& value) {
    const auto invalid = [] { return std::unexpected(std::string("invalidAudio")); };
    if (!value.is_object()) return invalid();
    auto name_it = value.find("name");
    if (name_it == value.end() || !name_it->is_string()) return invalid();
    const std::string& name = name_it->get_ref<const std::string&>();
    if (name.empty() || name.size() > 255) return invalid();
    for (std::size_t i = 0; i < name.size(); ++i)
        if (bad_name_byte(name, i)) return invalid();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return invalid();
    std::string extension = ascii_lower(std::string_view(name).substr(dot + 1));
    if (!handover_audio_mime(extension)) return invalid();
    auto data_it = value.find("base64");
    if (data_it == value.end() || !data_it->is_string()) return invalid();
    const std::string& text = data_it->get_ref<const std::string&>();
    // Bounded before anything is decoded.
    if (text.size() > kMaxHandoverAudioBase64) return invalid();
    auto bytes = base64_decode_strict(text);
    if (!bytes || bytes->size() > kMaxHandoverAudioBytes) return invalid();
    if (!sniff_handover_audio(extension, *bytes)) return invalid();
    return HandoverUpload{std::move(*bytes), std::move(extension), name};
}

std::expected<void, std::string> settings_set(AppHandle& app, AppState& state, const SettingsServices& services,
                                              const SettingsCaller& caller, std::string_view key, const Json& value) {
    if (caller.label != "settings" || state.shutting_down.load()) return fail("forbidden");

    if (key == "manualPause") {
        if (!value.is_boolean()) return fail("invalid");
        set_pause_state(app, state, PauseMode::manual, value.get<bool>() ? 1 : 0);
        return {};
    }
    if (key == "display") return set_display(state, services, value);
    if (key == "obsEnabled" || key == "obsOnly") return set_obs(app, state, services, key, value);

    auto plain_switch = [&](bool Settings::*field, auto effect) -> Result {
        if (!value.is_boolean()) return fail("invalid");
        const bool on = value.get<bool>();
        if (auto saved = change_copy(state, [&](Settings& s) { s.*field = on; }); !saved) return saved;
        effect(on);
        emit_settings_changed(app);
        return {};
    };
    if (key == "musicHeadphones")
        return plain_switch(&Settings::musicHeadphones, [&](bool) { app.refresh_music_beat_state(); });
    if (key == "autoGameEscort")
        return plain_switch(&Settings::auto_game_escort, [&](bool on) {
            // With the escort off, a neutral report releases a game pause at once.
            if (!on) set_game_pause(app, state, kNoGame);
        });
    if (key == "passwordPrivacy") return plain_switch(&Settings::password_privacy, [](bool) {});
    if (key == "catFishEnabled")
        return plain_switch(&Settings::catFishEnabled, [&](bool) { app.notify_cat_fish_loop(); });
    if (key == "shiftHandoverEnabled") {
        if (!value.is_boolean()) return fail("invalid");
        const bool on = value.get<bool>();
        auto saved = change_copy(state, [&](Settings& s) { s.shiftHandoverEnabled = on; },
                                 [&](const Settings& live) { emit_appearance_of(app, live); });
        if (!saved) return saved;
        emit_settings_changed(app);
        return {};
    }
    if (key == "shiftHandoverAudio") {
        auto uploaded = set_handover_audio(app, state, value);
        if (!uploaded) return uploaded;
        emit_settings_changed(app);
        return {};
    }

    // The live path, and unknown keys, under one hold of the Settings lock.
    Settings snapshot;
    bool saved = true;
    {
        auto live = state.shared_settings->write();
        auto changed = change_live(*live, key, value);
        if (!changed) return fail("unknown");
        if (!*changed) return *changed;
        if (auto written = save_settings(state.settings_path, *live); !written) {
            saved = false;
            append_update_log("settings save failed after changing " + std::string(key) + ": " + written.error().message);
        }
        snapshot = clone_settings(*live);
    }
    emit_appearance_of(app, snapshot);
    if (key == "language" && caller.set_title)
        caller.set_title("Zephlin \xC2\xB7 " + std::string(settings_title_text(ui_texts().code)));
    app.rebuild_tray_menu(snapshot);
    if (!saved) return fail("save");
    return {};
}

}  // namespace zephlin
