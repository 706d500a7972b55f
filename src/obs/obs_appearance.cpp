#include "obs/obs_appearance.h"

#include <algorithm>

#include "base/json.h"
#include "rewards/merit.h"

namespace zephlin {

double obs_scale(const ObsSettingsView& view) {
    if (view.custom_scale) return std::clamp(*view.custom_scale, 0.5, 1.3);
    if (view.size == "medium") return 0.8;
    if (view.size == "small") return 0.6;
    if (view.size == "xs") return 0.45;
    return 1.0;
}

double obs_opacity(double opacity) {
    if (opacity < 0.3) opacity = 0.3;
    if (opacity > 1.0) opacity = 1.0;
    return opacity;
}

namespace {
nlohmann::json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}
}  // namespace

std::string obs_appearance_text(const ObsSettingsView& view, const nlohmann::json& skin) {
    nlohmann::json a = nlohmann::json::object();
    a["deskColor"] = optional_text(view.desk_color);
    a["keyColor"] = optional_text(view.key_color);
    a["mouseColor"] = optional_text(view.mouse_color);
    a["meritCount"] = view.merit_count;
    a["meritGlowEnabled"] = view.merit_glow_enabled;
    a["nametag"] = {{"enabled", view.show_nametag},
                    {"name", optional_text(view.cat_name)},
                    {"lang", view.lang}};
    a["opacity"] = obs_opacity(view.opacity);
    a["preset"] = view.preset;
    a["scale"] = obs_scale(view);
    a["showKeyboard"] = view.show_keyboard;
    a["showLabels"] = view.show_labels;
    a["showMouse"] = view.show_mouse;
    a["size"] = view.size;
    a["skin"] = skin.is_object() ? skin : nlohmann::json(nullptr);
    a["tier"] = int(merit_tier(view.merit_count));
    return write_compact(a);  // every object's keys in ascending byte order
}

}  // namespace zephlin
