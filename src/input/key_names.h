#pragma once
// The name of a pressed key as the pages receive it with "key": the character
// the key gives in the focused window's layout when it is a layout-dependent
// key, else a fixed name by virtual-key code.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/input.h"

namespace zephlin {

// The fixed name of a virtual-key code; nothing for codes without one.
std::optional<std::string> fixed_key_name(uint16_t vk);

// Digits, letters and the punctuation keys whose meaning follows the layout.
bool is_printable_key(uint16_t vk);

// A layout's text is usable as a name when it is not empty and holds no
// control character (below U+0020, U+007F..U+009F), no white space and no
// broken UTF-8.
bool usable_key_text(std::string_view text);

// The name for a key press: the layout's character for a printable key when
// the press carries a layout, else the fixed name.
std::optional<std::string> key_event_name(uint16_t vk, uint32_t keycode, uint32_t layout,
                                          platform::InputSystem* input);

}  // namespace zephlin
