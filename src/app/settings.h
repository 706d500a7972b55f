#pragma once
// The user's settings: the 52-member record kept in settings.json.
//
// Members are named after their JSON keys and declared in file order; the
// reader is strict (a wrong type, a repeated known key or trailing data makes
// the whole file unreadable) and the writer is compact, in declaration order.
// Range and name rules are applied at load (settings_store.h) and by the
// setters, not here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rewards/mystery_box_state.h"
#include "skins/skin_envelope.h"

namespace zephlin {

struct ReferralPets {
    int32_t day = 0;     // local day number
    uint32_t count = 0;  // pettings on that day
    bool operator==(const ReferralPets&) const = default;
};

// Bookkeeping of the live record, not content: two records with the same
// members are equal whatever their revisions.
struct SettingsRevision {
    uint64_t value = 0;
    bool operator==(const SettingsRevision&) const { return true; }
};

struct Settings {
    uint64_t preset = 4;
    std::string size = "large";
    bool showLabels = true;
    bool showNametag = false;
    bool clickThrough = false;
    bool catFishEnabled = true;
    bool shiftHandoverEnabled = true;
    std::optional<std::string> shiftHandoverAudio;      // absent: omitted
    std::optional<std::string> shiftHandoverAudioName;  // absent: omitted
    std::optional<double> x;                            // absent: null
    std::optional<std::string> preferred_display;       // absent: omitted
    std::optional<double> y;                            // absent: null
    std::vector<SkinEnvelope> customSkins;
    std::optional<std::string> activeSkin;  // absent: null
    std::optional<std::string> apiBase;     // kept and written back; unused
    bool autoUpdate = true;
    bool hideFullscreen = true;
    bool hideSeek = true;
    bool password_privacy = true;
    bool auto_game_escort = true;
    bool musicHeadphones = true;  // a file without it reads true; a fresh install has false
    bool obs_enabled = false;
    bool obs_only = false;
    uint32_t reminderMinutes = 0;
    std::optional<std::string> catName;
    std::optional<std::string> leaderboardName;
    std::optional<std::string> installId;
    std::optional<std::string> leaderboardConsentBase;
    uint64_t leaderboardGeneration = 0;
    std::optional<std::string> referralCode;
    std::optional<std::string> referralDeviceId;
    bool referralClaimed = false;
    uint32_t meritCount = 0;
    std::optional<uint32_t> referralLastSeenCount;  // absent: omitted
    bool referralNudgeOff = false;
    std::optional<int32_t> referralNudgeLastDay;  // absent: null
    std::vector<int32_t> referralUseDays;
    std::optional<ReferralPets> referralPets;  // absent: null
    bool meritGlowEnabled = true;
    std::optional<double> scale;  // absent: omitted
    double opacity = 1.0;
    bool showKeyboard = true;
    bool showMouse = true;
    bool locked = false;
    bool greenScreen = false;
    std::optional<std::string> keyColor;
    std::optional<std::string> deskColor;
    std::optional<std::string> mouseColor;
    std::string language = "auto";
    std::optional<bool> autostart;  // absent: the user never chose
    MysteryBoxState mysteryBox;
    std::optional<std::string> mysteryBoxSig;

    // Not stored in the file. The live record (SharedSettings) raises it on
    // every change, and copies carry it, so the store can refuse to put an
    // older copy on disk after a newer one. 0: not taken from the live record.
    SettingsRevision revision;

    bool operator==(const Settings&) const = default;
};

inline constexpr std::size_t kSettingsFieldCount = 52;
// settings_field_index of a key outside the table.
inline constexpr std::size_t kOtherSettingsField = kSettingsFieldCount;

// The keys in file order.
const std::array<std::string_view, kSettingsFieldCount>& settings_keys();
// Position 0 to 51 of the key, else kOtherSettingsField. Exact byte compare.
std::size_t settings_field_index(std::string_view key);

std::string_view default_size();      // "large"
std::string_view default_language();  // "auto"

// The fresh-install record: the "if missing" values, with musicHeadphones off.
Settings default_settings();

struct SettingsError {
    std::string message;
};

// Reads one JSON object holding the record (text or raw bytes alike); only
// white space may follow it. Any fault makes the whole input unreadable.
std::expected<Settings, SettingsError> read_settings(std::string_view input);

// One compact JSON object, keys in file order. Writes mysteryBoxSig as it is;
// save_settings recomputes it first.
std::string write_settings(const Settings& settings);

// A deep copy (the record owns all its parts, so a copy is a plain copy).
inline Settings clone_settings(const Settings& settings) { return settings; }

// The id mixed into the mystery-box digest: installId when present (even
// empty), else referralDeviceId when present, else "".
std::string settings_signature_id(const Settings& settings);

}  // namespace zephlin
