#pragma once
// Keyboard themes: a small JSON document ("zephlin-keyboard-v1", files ending
// in ".zephkb", or the "keyboard" member of a workshop skin pack) that
// recolours the cat's keyboard and mouse. Every message is a fixed text, the
// same in every UI language; reading faults are the JSON reader's own text.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace zephlin {

inline constexpr std::string_view kKeyboardFormat = "zephlin-keyboard-v1";
inline constexpr std::string_view kKeyboardTooLargeMessage = "键盘主题不能超过 64 KB";
inline constexpr std::string_view kKeyboardFormatMessage = "不支持的 .zephkb 文件格式";
inline constexpr size_t kMaxKeyboardThemeBytes = 65536;

struct KeyboardColors {
    std::string caseOuter, caseInner, keyAlpha, keyMod, keyAccent, keyLegend, mouseBody, mouseWheel;
    bool operator==(const KeyboardColors&) const = default;
};

struct WorkshopKeyboard {
    std::string format;
    uint32_t formatVersion = 0;
    std::string id;
    std::string name;
    std::string author;
    std::vector<std::string> tags;
    KeyboardColors colors;
    bool darkText = false;
    bool operator==(const WorkshopKeyboard&) const = default;
};

// Size, reading, format, id and colours, in that order; the record unchanged.
std::expected<WorkshopKeyboard, std::string> parse_workshop_keyboard(std::string_view text);
// The rules after reading: format and version, id, then the eight colours.
std::expected<void, std::string> validate_workshop_keyboard(const WorkshopKeyboard& keyboard);
// Maps an already parsed value onto the record; `where` is the value's path
// with a trailing "/" ("keyboard/" inside a pack), used in errors.
std::expected<WorkshopKeyboard, std::string> read_workshop_keyboard(const Json& value, std::string_view where = "");
// Compact JSON, members in declaration order.
std::string serialize_workshop_keyboard(const WorkshopKeyboard& keyboard);
Json workshop_keyboard_to_value(const WorkshopKeyboard& keyboard);

// A JSON array of texts, compact.
std::string write_text_array(const std::vector<std::string>& texts);

}  // namespace zephlin
