// The overlay's picture of the user's appearance settings: what the server copies out of
// the live settings (never waiting for their lock) and the sorted JSON text it sends as
// "appearance" in every state block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "skins/skin_envelope.h"

namespace zephlin {

// The appearance fields of the live settings, copied while their lock is held.
struct ObsSettingsView {
    std::optional<std::string> desk_color;
    std::optional<std::string> key_color;
    std::optional<std::string> mouse_color;
    std::uint32_t merit_count = 0;
    bool merit_glow_enabled = true;
    bool show_nametag = false;
    std::optional<std::string> cat_name;
    std::string lang = "en";  // code of the UI language in force
    double opacity = 1.0;
    std::uint64_t preset = 4;
    std::optional<double> custom_scale;  // the setting "scale"
    std::string size = "large";
    bool show_keyboard = true;
    bool show_labels = true;
    bool show_mouse = true;
};

// What decides which custom skin the cat wears: the active skin id and the stored
// envelopes exactly as kept in the settings. The server keys its cached skin on all of
// it, so a skin installed again under the same id with another coat is seen.
struct ObsSkinInputs {
    std::optional<std::string> active_id;
    std::vector<SkinEnvelope> envelopes;  // only kept while an id is active

    bool operator==(const ObsSkinInputs&) const = default;
};

// The server's narrow window on the live settings.
class ObsSettingsSource {
public:
    enum class Read { busy, same_skin, new_skin };

    virtual ~ObsSettingsSource() = default;

    // One attempt that never waits for the settings lock. When the lock is free: copies the
    // view and, when the worn skin's inputs differ from `skin`, replaces `skin` with them
    // (`new_skin`); the lock is released before returning. `busy` leaves both untouched.
    virtual Read try_read(ObsSettingsView& view, ObsSkinInputs& skin) = 0;

    // Called without the settings lock after `new_skin`: the worn skin (its signature
    // checked) as a JSON object with the skin record's keys, or null when none verifies.
    virtual nlohmann::json resolve_skin(const ObsSkinInputs& skin) = 0;
};

// The cat window's scale: the custom scale clamped to 0.5..1.3 when set, else the size
// name's factor ("large" 1.0, "medium" 0.8, "small" 0.6, "xs" 0.45, anything else 1.0).
double obs_scale(const ObsSettingsView& view);

// Opacity limited to 0.3..1.0.
double obs_opacity(double opacity);

// The `ObsAppearance` object as compact JSON with every key in sorted order.
std::string obs_appearance_text(const ObsSettingsView& view, const nlohmann::json& skin);

}  // namespace zephlin
