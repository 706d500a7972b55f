// Outside input of the settings window: a settings_set value as the page sends it (here the
// handover clip upload, the only value that is decoded), and the fish-tank heartbeat file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "commands/settings_setter.h"
#include "commands/settings_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)zephlin::fish_heartbeat_text_alive(text, 1'000'000);
    if (auto value = zephlin::parse_strict(text)) {
        (void)zephlin::check_handover_upload(*value);
        (void)zephlin::parse_optional_color(*value);
    }
    return 0;
}
