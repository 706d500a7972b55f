#pragma once
// The appearance view of the settings that every page receives in the event
// "appearance" (and, member by member, in the main page's "init"). The pages
// never read settings.json themselves.

#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/settings.h"
#include "base/json.h"

namespace zephlin {

struct NametagPayload {
    bool enabled = false;
    std::optional<std::string> name;  // the cat's name; null when unset
    std::string lang;                 // the UI language code in force: "en", "zh", "zh-TW", "ja", "ko", "es"
    bool operator==(const NametagPayload&) const = default;
};

struct AppearancePayload {
    NametagPayload nametag;
    bool shiftHandoverEnabled = true;
    bool shiftHandoverAudio = false;  // a custom call sound is set; its file name is never sent
    double opacity = 1.0;             // 0.3 to 1.0
    bool showKeyboard = true;
    bool showMouse = true;
    bool locked = false;
    bool greenScreen = false;
    std::optional<std::string> keyColor;
    std::optional<std::string> deskColor;
    std::optional<std::string> mouseColor;
    bool operator==(const AppearancePayload&) const = default;
};

inline constexpr double kMinOpacity = 0.3;
inline constexpr double kMaxOpacity = 1.0;

// Pure; the caller holds the Settings lock or passes a copy. `language_code`
// is the code of the UI language in force.
NametagPayload nametag_view(const Settings& settings, std::string_view language_code);
AppearancePayload appearance_view(const Settings& settings, std::string_view language_code);

// Compact JSON, members in declaration order, absent values as null.
std::string write_nametag_payload(const NametagPayload& nametag);
std::string write_appearance_payload(const AppearancePayload& payload);
// Adds the payload's members to a larger record (the "init" event).
void add_appearance_members(RecordWriter& writer, const AppearancePayload& payload);

// Serialises once and emits `event` to every window; false when it failed.
bool emit_appearance_payload(AppHandle& app, std::string_view event, const AppearancePayload& payload);
// emit_appearance_payload with "appearance".
bool emit_appearance(AppHandle& app, const AppearancePayload& payload);

}  // namespace zephlin
