// Keyboard themes: an accepted theme, written back, reads as the same theme.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "skins/keyboard_theme.h"

using namespace zephlin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto theme = parse_workshop_keyboard(fuzz::as_text(data, size));
    if (!theme) return 0;
    const std::string written = serialize_workshop_keyboard(*theme);
    if (written.size() > kMaxKeyboardThemeBytes) return 0;
    const auto again = parse_workshop_keyboard(written);
    FUZZ_CHECK(again && *again == *theme);
    return 0;
}
