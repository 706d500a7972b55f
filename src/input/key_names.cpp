#include "input/key_names.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zephlin {

std::optional<std::string> fixed_key_name(uint16_t vk) {
    if (vk >= 0x30 && vk <= 0x39) return std::string(1, char(vk));
    if (vk >= 0x41 && vk <= 0x5A) return std::string(1, char(vk));
    if (vk >= 0x60 && vk <= 0x69) return "Numpad" + std::to_string(vk - 0x60);
    if (vk >= 0x70 && vk <= 0x7B) return "F" + std::to_string(vk - 0x6F);
    switch (vk) {
        case 0x08: return "Backspace";
        case 0x09: return "Tab";
        case 0x0D: return "Enter";
        case 0x14: return "CapsLock";
        case 0x1B: return "Escape";
        case 0x20: return "Space";
        case 0x21: return "PageUp";
        case 0x22: return "PageDown";
        case 0x23: return "End";
        case 0x24: return "Home";
        case 0x25: return "ArrowLeft";
        case 0x26: return "ArrowUp";
        case 0x27: return "ArrowRight";
        case 0x28: return "ArrowDown";
        case 0x2D: return "Insert";
        case 0x2E: return "Delete";
        case 0x5B:
        case 0x5C: return "Meta";
        case 0xA0:
        case 0xA1: return "Shift";
        case 0xA2:
        case 0xA3: return "Ctrl";
        case 0xA4:
        case 0xA5: return "Alt";
        case 0xBA: return "Semicolon";
        case 0xBB: return "Equal";
        case 0xBC: return "Comma";
        case 0xBD: return "Minus";
        case 0xBE: return "Period";
        case 0xBF: return "Slash";
        case 0xC0: return "Backquote";
        case 0xDB: return "BracketLeft";
        case 0xDC: return "Backslash";
        case 0xDD: return "BracketRight";
        case 0xDE: return "Quote";
        default: return std::nullopt;
    }
}

bool is_printable_key(uint16_t vk) {
    return (vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A) || (vk >= 0xBA && vk <= 0xC0) ||
           (vk >= 0xDB && vk <= 0xE2);
}

bool usable_key_text(std::string_view text) {
    if (text.empty()) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || u_isUWhiteSpace(c)) return false;
    }
    return true;
}

std::optional<std::string> key_event_name(uint16_t vk, uint32_t keycode, uint32_t layout,
                                          platform::InputSystem* input) {
    if (layout != 0 && is_printable_key(vk) && input) {
        if (auto text = input->key_text(keycode, layout); text && usable_key_text(*text)) return text;
    }
    return fixed_key_name(vk);
}

}  // namespace zephlin
