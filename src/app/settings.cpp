#include "app/settings.h"

#include <array>

namespace zephlin {
namespace {

constexpr std::array<std::string_view, kSettingsFieldCount> kKeys = {
    "preset",          "size",          "showLabels",           "showNametag",
    "clickThrough",    "catFishEnabled", "shiftHandoverEnabled", "shiftHandoverAudio",
    "shiftHandoverAudioName", "x",      "preferred_display",    "y",
    "customSkins",     "activeSkin",    "apiBase",              "autoUpdate",
    "hideFullscreen",  "hideSeek",      "password_privacy",     "auto_game_escort",
    "musicHeadphones", "obs_enabled",   "obs_only",             "reminderMinutes",
    "catName",         "leaderboardName", "installId",          "leaderboardConsentBase",
    "leaderboardGeneration", "referralCode", "referralDeviceId", "referralClaimed",
    "meritCount",      "referralLastSeenCount", "referralNudgeOff", "referralNudgeLastDay",
    "referralUseDays", "referralPets",  "meritGlowEnabled",     "scale",
    "opacity",         "showKeyboard",  "showMouse",            "locked",
    "greenScreen",     "keyColor",      "deskColor",            "mouseColor",
    "language",        "autostart",     "mysteryBox",           "mysteryBoxSig"};

using Step = std::expected<void, JsonError>;

// Member readers. A plain member refuses null; an optional one reads null as
// absent. A missing member leaves the default in place.
template <class T, class As>
Step plain(const Json& o, std::string_view key, T& out, As as) {
    auto it = o.find(key);
    if (it == o.end()) return {};
    auto v = as(*it, key);
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return {};
}

template <class T, class As>
Step optional(const Json& o, std::string_view key, std::optional<T>& out, As as) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return {};
    auto v = as(*it, key);
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return {};
}

std::unexpected<JsonError> fail(std::string message) { return std::unexpected(JsonError{std::move(message)}); }

Step read_custom_skins(const Json& o, std::vector<SkinEnvelope>& out) {
    auto it = o.find("customSkins");
    if (it == o.end()) return {};
    if (!it->is_array()) return fail("customSkins: expected an array");
    for (std::size_t i = 0; i < it->size(); ++i) {
        auto envelope = read_skin_envelope((*it)[i], "customSkins/" + std::to_string(i));
        if (!envelope) return std::unexpected(envelope.error());
        out.push_back(std::move(*envelope));
    }
    return {};
}

Step read_use_days(const Json& o, std::vector<int32_t>& out) {
    auto it = o.find("referralUseDays");
    if (it == o.end()) return {};
    if (!it->is_array()) return fail("referralUseDays: expected an array");
    for (const Json& day : *it) {
        auto v = as_i32(day, "referralUseDays");
        if (!v) return std::unexpected(v.error());
        out.push_back(*v);
    }
    return {};
}

Step read_pets(const Json& o, std::optional<ReferralPets>& out) {
    auto it = o.find("referralPets");
    if (it == o.end() || it->is_null()) return {};
    if (!it->is_array() || it->size() != 2) return fail("referralPets: expected [day, count]");
    auto day = as_i32((*it)[0], "referralPets");
    if (!day) return std::unexpected(day.error());
    auto count = as_u32((*it)[1], "referralPets");
    if (!count) return std::unexpected(count.error());
    out = ReferralPets{*day, *count};
    return {};
}

Step read_box(const Json& o, MysteryBoxState& out) {
    auto it = o.find("mysteryBox");
    if (it == o.end()) return {};
    auto state = read_mystery_box_state(*it);
    if (!state) return std::unexpected(state.error());
    out = std::move(*state);
    return {};
}

// Which members of which object the reader knows: a known member given twice
// makes the file unreadable, an unknown one is skipped however often it comes.
bool known_member(std::string_view object, std::string_view key) {
    if (object.empty()) return settings_field_index(key) != kOtherSettingsField;
    if (object == "/mysteryBox") return is_mystery_box_member(key);
    constexpr std::string_view kSkins = "/customSkins/";
    if (object.starts_with(kSkins) && object.find('/', kSkins.size()) == std::string_view::npos)
        return key == "format" || key == "payload" || key == "signature";
    return false;
}

std::string json_array_of_days(const std::vector<int32_t>& days) {
    std::string out = "[";
    for (std::size_t i = 0; i < days.size(); ++i) {
        if (i != 0) out += ',';
        out += std::to_string(days[i]);
    }
    return out + "]";
}

}  // namespace

const std::array<std::string_view, kSettingsFieldCount>& settings_keys() { return kKeys; }

std::size_t settings_field_index(std::string_view key) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (kKeys[i] == key) return i;
    }
    return kOtherSettingsField;
}

std::string_view default_size() { return "large"; }
std::string_view default_language() { return "auto"; }

Settings default_settings() {
    Settings s;
    s.size = std::string(default_size());
    s.language = std::string(default_language());
    s.musicHeadphones = false;
    return s;
}

std::expected<Settings, SettingsError> read_settings(std::string_view input) {
    KnownMembers known = known_member;
    auto doc = parse_strict(input, &known);
    if (!doc) return std::unexpected(SettingsError{doc.error().message});
    const Json& o = *doc;
    if (!o.is_object()) return std::unexpected(SettingsError{"settings: expected an object"});

    Settings s;  // the "if missing" values
    s.size = std::string(default_size());
    s.language = std::string(default_language());
    for (Step step : {
             plain(o, "preset", s.preset, as_u64),
             plain(o, "size", s.size, as_string),
             plain(o, "showLabels", s.showLabels, as_bool),
             plain(o, "showNametag", s.showNametag, as_bool),
             plain(o, "clickThrough", s.clickThrough, as_bool),
             plain(o, "catFishEnabled", s.catFishEnabled, as_bool),
             plain(o, "shiftHandoverEnabled", s.shiftHandoverEnabled, as_bool),
             optional(o, "shiftHandoverAudio", s.shiftHandoverAudio, as_string),
             optional(o, "shiftHandoverAudioName", s.shiftHandoverAudioName, as_string),
             optional(o, "x", s.x, as_f64),
             optional(o, "preferred_display", s.preferred_display, as_string),
             optional(o, "y", s.y, as_f64),
             read_custom_skins(o, s.customSkins),
             optional(o, "activeSkin", s.activeSkin, as_string),
             optional(o, "apiBase", s.apiBase, as_string),
             plain(o, "autoUpdate", s.autoUpdate, as_bool),
             plain(o, "hideFullscreen", s.hideFullscreen, as_bool),
             plain(o, "hideSeek", s.hideSeek, as_bool),
             plain(o, "password_privacy", s.password_privacy, as_bool),
             plain(o, "auto_game_escort", s.auto_game_escort, as_bool),
             plain(o, "musicHeadphones", s.musicHeadphones, as_bool),
             plain(o, "obs_enabled", s.obs_enabled, as_bool),
             plain(o, "obs_only", s.obs_only, as_bool),
             plain(o, "reminderMinutes", s.reminderMinutes, as_u32),
             optional(o, "catName", s.catName, as_string),
             optional(o, "leaderboardName", s.leaderboardName, as_string),
             optional(o, "installId", s.installId, as_string),
             optional(o, "leaderboardConsentBase", s.leaderboardConsentBase, as_string),
             plain(o, "leaderboardGeneration", s.leaderboardGeneration, as_u64),
             optional(o, "referralCode", s.referralCode, as_string),
             optional(o, "referralDeviceId", s.referralDeviceId, as_string),
             plain(o, "referralClaimed", s.referralClaimed, as_bool),
             plain(o, "meritCount", s.meritCount, as_u32),
             optional(o, "referralLastSeenCount", s.referralLastSeenCount, as_u32),
             plain(o, "referralNudgeOff", s.referralNudgeOff, as_bool),
             optional(o, "referralNudgeLastDay", s.referralNudgeLastDay, as_i32),
             read_use_days(o, s.referralUseDays),
             read_pets(o, s.referralPets),
             plain(o, "meritGlowEnabled", s.meritGlowEnabled, as_bool),
             optional(o, "scale", s.scale, as_f64),
             plain(o, "opacity", s.opacity, as_f64),
             plain(o, "showKeyboard", s.showKeyboard, as_bool),
             plain(o, "showMouse", s.showMouse, as_bool),
             plain(o, "locked", s.locked, as_bool),
             plain(o, "greenScreen", s.greenScreen, as_bool),
             optional(o, "keyColor", s.keyColor, as_string),
             optional(o, "deskColor", s.deskColor, as_string),
             optional(o, "mouseColor", s.mouseColor, as_string),
             plain(o, "language", s.language, as_string),
             optional(o, "autostart", s.autostart, as_bool),
             read_box(o, s.mysteryBox),
             optional(o, "mysteryBoxSig", s.mysteryBoxSig, as_string),
         }) {
        if (!step) return std::unexpected(SettingsError{step.error().message});
    }
    return s;
}

std::string write_settings(const Settings& s) {
    RecordWriter w;
    auto omitted = [&w](std::string_view key, const auto& value) {
        if (value) w.add(key, *value);
    };
    std::string skins = "[";
    for (std::size_t i = 0; i < s.customSkins.size(); ++i) {
        if (i != 0) skins += ',';
        skins += write_skin_envelope(s.customSkins[i]);
    }
    skins += ']';

    w.add("preset", s.preset)
        .add("size", s.size)
        .add("showLabels", s.showLabels)
        .add("showNametag", s.showNametag)
        .add("clickThrough", s.clickThrough)
        .add("catFishEnabled", s.catFishEnabled)
        .add("shiftHandoverEnabled", s.shiftHandoverEnabled);
    omitted("shiftHandoverAudio", s.shiftHandoverAudio);
    omitted("shiftHandoverAudioName", s.shiftHandoverAudioName);
    w.add("x", s.x);
    omitted("preferred_display", s.preferred_display);
    w.add("y", s.y).add_raw("customSkins", skins).add("activeSkin", s.activeSkin);
    omitted("apiBase", s.apiBase);
    w.add("autoUpdate", s.autoUpdate)
        .add("hideFullscreen", s.hideFullscreen)
        .add("hideSeek", s.hideSeek)
        .add("password_privacy", s.password_privacy)
        .add("auto_game_escort", s.auto_game_escort)
        .add("musicHeadphones", s.musicHeadphones)
        .add("obs_enabled", s.obs_enabled)
        .add("obs_only", s.obs_only)
        .add("reminderMinutes", s.reminderMinutes);
    omitted("catName", s.catName);
    omitted("leaderboardName", s.leaderboardName);
    omitted("installId", s.installId);
    omitted("leaderboardConsentBase", s.leaderboardConsentBase);
    w.add("leaderboardGeneration", s.leaderboardGeneration);
    omitted("referralCode", s.referralCode);
    omitted("referralDeviceId", s.referralDeviceId);
    w.add("referralClaimed", s.referralClaimed).add("meritCount", s.meritCount);
    omitted("referralLastSeenCount", s.referralLastSeenCount);
    w.add("referralNudgeOff", s.referralNudgeOff)
        .add("referralNudgeLastDay", s.referralNudgeLastDay)
        .add_raw("referralUseDays", json_array_of_days(s.referralUseDays));
    if (s.referralPets) {
        std::string pets = "[";
        pets.append(std::to_string(s.referralPets->day)).append(",").append(std::to_string(s.referralPets->count));
        w.add_raw("referralPets", pets.append("]"));
    } else {
        w.add_null("referralPets");
    }
    w.add("meritGlowEnabled", s.meritGlowEnabled);
    omitted("scale", s.scale);
    w.add("opacity", s.opacity)
        .add("showKeyboard", s.showKeyboard)
        .add("showMouse", s.showMouse)
        .add("locked", s.locked)
        .add("greenScreen", s.greenScreen);
    omitted("keyColor", s.keyColor);
    omitted("deskColor", s.deskColor);
    omitted("mouseColor", s.mouseColor);
    w.add("language", s.language);
    omitted("autostart", s.autostart);
    w.add_raw("mysteryBox", write_mystery_box_state(s.mysteryBox));
    omitted("mysteryBoxSig", s.mysteryBoxSig);
    return w.finish();
}

std::string settings_signature_id(const Settings& s) {
    if (s.installId) return *s.installId;
    if (s.referralDeviceId) return *s.referralDeviceId;
    return {};
}

}  // namespace zephlin
