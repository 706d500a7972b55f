#include "skins/keyboard_theme.h"

#include "skins/record_reader.h"
#include "skins/workshop_rules.h"

namespace zephlin {

namespace {

using Error = std::unexpected<std::string>;

// The eight colours in the order they are written and checked.
template <class Colors, class Fn>
void for_each_colour(Colors& c, Fn fn) {
    fn("caseOuter", c.caseOuter);
    fn("caseInner", c.caseInner);
    fn("keyAlpha", c.keyAlpha);
    fn("keyMod", c.keyMod);
    fn("keyAccent", c.keyAccent);
    fn("keyLegend", c.keyLegend);
    fn("mouseBody", c.mouseBody);
    fn("mouseWheel", c.mouseWheel);
}

}  // namespace

std::string write_text_array(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ',';
        append_json_string(out, texts[i]);
    }
    return out + "]";
}

std::expected<WorkshopKeyboard, std::string> read_workshop_keyboard(const Json& value, std::string_view where) {
    WorkshopKeyboard k;
    RecordReader r(value, std::string(where));
    r.text("format", k.format);
    r.u32("formatVersion", k.formatVersion);
    r.text("id", k.id);
    r.text("name", k.name);
    r.text("author", k.author);
    r.texts("tags", k.tags);
    r.object("colors", [&](RecordReader& c) {
        for_each_colour(k.colors, [&](std::string_view key, std::string& out) { c.text(key, out); });
    });
    r.boolean("darkText", k.darkText);
    if (!r.ok()) return Error(r.error());
    return k;
}

std::expected<void, std::string> validate_workshop_keyboard(const WorkshopKeyboard& k) {
    if (k.format != kKeyboardFormat || k.formatVersion != 1) return Error(std::string(kKeyboardFormatMessage));
    if (auto id = check_workshop_file_id(k.id); !id) return Error(id.error());
    std::expected<void, std::string> result;
    for_each_colour(k.colors, [&](std::string_view, const std::string& colour) {
        if (result) result = check_workshop_colour(colour);
    });
    return result;
}

std::expected<WorkshopKeyboard, std::string> parse_workshop_keyboard(std::string_view text) {
    if (text.size() > kMaxKeyboardThemeBytes) return Error(std::string(kKeyboardTooLargeMessage));
    auto value = parse_strict(text);
    if (!value) return Error(value.error().message);
    auto keyboard = read_workshop_keyboard(*value);
    if (!keyboard) return Error(keyboard.error());
    if (auto valid = validate_workshop_keyboard(*keyboard); !valid) return Error(valid.error());
    return keyboard;
}

std::string serialize_workshop_keyboard(const WorkshopKeyboard& k) {
    RecordWriter colors;
    for_each_colour(k.colors, [&](std::string_view key, const std::string& colour) { colors.add(key, colour); });
    RecordWriter w;
    w.add("format", k.format).add("formatVersion", k.formatVersion).add("id", k.id).add("name", k.name);
    w.add("author", k.author).add_raw("tags", write_text_array(k.tags)).add_raw("colors", colors.finish());
    w.add("darkText", k.darkText);
    return w.finish();
}

Json workshop_keyboard_to_value(const WorkshopKeyboard& k) {
    Json colors = Json::object();
    for_each_colour(k.colors, [&](std::string_view key, const std::string& colour) { colors[std::string(key)] = colour; });
    return Json{{"format", k.format}, {"formatVersion", k.formatVersion}, {"id", k.id},        {"name", k.name},
                {"author", k.author}, {"tags", k.tags},                   {"colors", colors}, {"darkText", k.darkText}};
}

}  // namespace zephlin
