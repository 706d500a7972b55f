// The core keyboard's keymap through xkbcommon-x11 on a private XCB connection,
// and the PC identity of evdev key codes.

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "base/start_notes.h"
#include "platform/linux/linux_input.h"

namespace zephlin::platform::linux_x11 {

Keymap::Keymap() = default;

Keymap::~Keymap() {
    if (keymap_) xkb_keymap_unref(keymap_);
    if (context_) xkb_context_unref(context_);
    if (connection_) xcb_disconnect(connection_);
}

bool Keymap::load() {
    if (failed_) return false;
    if (!connection_) {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) ||
            !xkb_x11_setup_xkb_extension(connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
            start_notes().note("input: keymap", {"input: no XKB keymap; keys are named by the fixed table"});
            failed_ = true;
            return false;
        }
        start_notes().note("input: keymap", {});
        context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    }
    int32_t device = xkb_x11_get_core_keyboard_device_id(connection_);
    xkb_keymap* fresh = device >= 0 && context_
                            ? xkb_x11_keymap_new_from_device(context_, connection_, device, XKB_KEYMAP_COMPILE_NO_FLAGS)
                            : nullptr;
    if (!fresh) return keymap_ != nullptr;
    if (keymap_) xkb_keymap_unref(keymap_);
    keymap_ = fresh;
    return true;
}

uint32_t Keymap::keysym(uint32_t keycode, uint32_t group) {
    std::lock_guard lock(mutex_);
    if (stale_.exchange(false) || !keymap_) load();
    if (!keymap_) return 0;
    xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap_, keycode);
    if (layouts == 0) return 0;
    if (group >= layouts) group = 0;
    const xkb_keysym_t* syms = nullptr;
    int n = xkb_keymap_key_get_syms_by_level(keymap_, keycode, group, 0, &syms);
    return n >= 1 ? syms[0] : 0;
}

namespace {

// Dead keys give the spacing form of their accent.
uint32_t dead_key_character(uint32_t sym) {
    switch (sym) {
        case XKB_KEY_dead_grave: return 0x60;
        case XKB_KEY_dead_acute: return 0xB4;
        case XKB_KEY_dead_circumflex: return 0x5E;
        case XKB_KEY_dead_tilde: return 0x7E;
        case XKB_KEY_dead_macron: return 0xAF;
        case XKB_KEY_dead_breve: return 0x2D8;
        case XKB_KEY_dead_abovedot: return 0x2D9;
        case XKB_KEY_dead_diaeresis: return 0xA8;
        case XKB_KEY_dead_abovering: return 0x2DA;
        case XKB_KEY_dead_doubleacute: return 0x2DD;
        case XKB_KEY_dead_caron: return 0x2C7;
        case XKB_KEY_dead_cedilla: return 0xB8;
        case XKB_KEY_dead_ogonek: return 0x2DB;
        case XKB_KEY_dead_iota: return 0x37A;
        default: return 0;
    }
}

std::string utf8(uint32_t c) {
    std::string out;
    if (c < 0x80) out += char(c);
    else if (c < 0x800) out += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
    else if (c < 0x10000) out += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
    else out += {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
    return out;
}

}  // namespace

std::optional<std::string> Keymap::text(uint32_t keycode, uint32_t group) {
    uint32_t sym = keysym(keycode, group);
    if (sym == 0) return std::nullopt;
    if (uint32_t dead = dead_key_character(sym)) return utf8(dead);
    uint32_t c = xkb_keysym_to_utf32(sym);
    if (c == 0) return std::nullopt;
    return utf8(c);
}

PcKey pc_key(uint32_t evdev, uint32_t keysym) {
    // Letters and digits are named by what the layout puts on the key.
    if (keysym >= XKB_KEY_a && keysym <= XKB_KEY_z) {
        PcKey k = pc_key(evdev, 0);
        k.vk = uint16_t(0x41 + (keysym - XKB_KEY_a));
        return k;
    }
    if (keysym >= XKB_KEY_0 && keysym <= XKB_KEY_9 && evdev >= 2 && evdev <= 11) {
        PcKey k = pc_key(evdev, 0);
        k.vk = uint16_t(0x30 + (keysym - XKB_KEY_0));
        return k;
    }
    static constexpr uint16_t kMain[] = {
        // evdev 0..88: vk by position on a US keyboard (the make code is the evdev code).
        0,    0x1B, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0xBD, 0xBB, 0x08, 0x09,
        0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50, 0xDB, 0xDD, 0x0D, 0x11, 0x41, 0x53,
        0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0xBA, 0xDE, 0xC0, 0x10, 0xDC, 0x5A, 0x58, 0x43, 0x56,
        0x42, 0x4E, 0x4D, 0xBC, 0xBE, 0xBF, 0x10, 0x6A, 0x12, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74,
        0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x67, 0x68, 0x69, 0x6D, 0x64, 0x65, 0x66, 0x6B, 0x61,
        0x62, 0x63, 0x60, 0x6E, 0,    0,    0xE2, 0x7A, 0x7B,
    };
    if (evdev < std::size(kMain)) return {kMain[evdev], uint8_t(evdev), false, false};
    switch (evdev) {
        case 96: return {0x0D, 0x1C, true};   // keypad Enter
        case 97: return {0x11, 0x1D, true};   // right Ctrl
        case 98: return {0x6F, 0x35, true};   // keypad /
        case 99: return {0x2C, 0x37, true};   // Print
        case 100: return {0x12, 0x38, true};  // right Alt
        case 102: return {0x24, 0x47, true};
        case 103: return {0x26, 0x48, true};
        case 104: return {0x21, 0x49, true};
        case 105: return {0x25, 0x4B, true};
        case 106: return {0x27, 0x4D, true};
        case 107: return {0x23, 0x4F, true};
        case 108: return {0x28, 0x50, true};
        case 109: return {0x22, 0x51, true};
        case 110: return {0x2D, 0x52, true};
        case 111: return {0x2E, 0x53, true};
        case 113: return {0xAD, 0x20, true};  // mute
        case 114: return {0xAE, 0x2E, true};  // volume down
        case 115: return {0xAF, 0x30, true};  // volume up
        case 119: return {0x13, 0x1D, false, true};  // Pause
        case 125: return {0x5B, 0x5B, true};
        case 126: return {0x5C, 0x5C, true};
        case 127: return {0x5D, 0x5D, true};  // menu
        case 163: return {0xB0, 0x19, true};  // next track
        case 164: return {0xB3, 0x22, true};  // play/pause
        case 165: return {0xB1, 0x10, true};  // previous track
        case 166: return {0xB2, 0x24, true};  // stop
        default: break;
    }
    if (evdev >= 183 && evdev <= 194) return {uint16_t(0x7C + (evdev - 183)), uint8_t(0x64 + (evdev - 183))};  // F13..F24
    return {};
}

}  // namespace zephlin::platform::linux_x11
