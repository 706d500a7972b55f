// The input features' readers of outside text: executable names from /proc (program paths
// and command lines, Windows paths included), key texts from the keyboard layout, and the
// reminder's test interval from the environment.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input/key_names.h"
#include "input/reminders.h"
#include "input/screen_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string_view base = zephlin::executable_base_name(text);
    if (base.size() > text.size() || base.find_first_of("/\\") != std::string_view::npos) __builtin_trap();
    (void)zephlin::is_game_executable(base);
    (void)zephlin::usable_key_text(text);
    auto minutes = zephlin::reminder_test_minutes(std::string(text));
    if (minutes && (*minutes < 1 || *minutes > 90)) __builtin_trap();
    return 0;
}
