// The call-sound rules over arbitrary input: the first line is a stored clip name checked
// against the data folder, the rest the clip's bytes sniffed under each extension.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/handover_audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t newline = input.find('\n');
    std::string_view name = input.substr(0, newline);
    std::string_view bytes = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    if (auto file = zephlin::handover_audio_path("/data", name)) {
        // An accepted name is a plain file directly in the data folder.
        if (file->path.parent_path() != "/data" || file->path.filename() != name) std::abort();
        if (!zephlin::handover_audio_mime(file->extension)) std::abort();
    }
    for (std::string_view extension : {"wav", "mp3", "ogg", "m4a", "flac"}) zephlin::sniff_handover_audio(extension, bytes);
    return 0;
}
