#include "app/appearance.h"

#include <algorithm>

namespace zephlin {

NametagPayload nametag_view(const Settings& s, std::string_view language_code) {
    return NametagPayload{s.showNametag, s.catName, std::string(language_code)};
}

AppearancePayload appearance_view(const Settings& s, std::string_view language_code) {
    AppearancePayload p;
    p.nametag = nametag_view(s, language_code);
    p.shiftHandoverEnabled = s.shiftHandoverEnabled;
    p.shiftHandoverAudio = s.shiftHandoverAudio.has_value();
    // Also guards values from a hand-edited file (NaN reads as the minimum).
    p.opacity = std::min(std::max(s.opacity, kMinOpacity), kMaxOpacity);
    if (!(p.opacity >= kMinOpacity)) p.opacity = kMinOpacity;
    p.showKeyboard = s.showKeyboard;
    p.showMouse = s.showMouse;
    p.locked = s.locked;
    p.greenScreen = s.greenScreen;
    p.keyColor = s.keyColor;
    p.deskColor = s.deskColor;
    p.mouseColor = s.mouseColor;
    return p;
}

std::string write_nametag_payload(const NametagPayload& n) {
    RecordWriter w;
    w.add("enabled", n.enabled).add("name", n.name).add("lang", n.lang);
    return w.finish();
}

void add_appearance_members(RecordWriter& w, const AppearancePayload& p) {
    w.add_raw("nametag", write_nametag_payload(p.nametag))
        .add("shiftHandoverEnabled", p.shiftHandoverEnabled)
        .add("shiftHandoverAudio", p.shiftHandoverAudio)
        .add("opacity", p.opacity)
        .add("showKeyboard", p.showKeyboard)
        .add("showMouse", p.showMouse)
        .add("locked", p.locked)
        .add("greenScreen", p.greenScreen)
        .add("keyColor", p.keyColor)
        .add("deskColor", p.deskColor)
        .add("mouseColor", p.mouseColor);
}

std::string write_appearance_payload(const AppearancePayload& p) {
    RecordWriter w;
    add_appearance_members(w, p);
    return w.finish();
}

bool emit_appearance_payload(AppHandle& app, std::string_view event, const AppearancePayload& payload) {
    return app.emit(event, write_appearance_payload(payload));
}

bool emit_appearance(AppHandle& app, const AppearancePayload& payload) {
    return emit_appearance_payload(app, "appearance", payload);
}

}  // namespace zephlin
