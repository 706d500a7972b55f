#include "commands/handover_audio.h"

#include "base/ascii.h"

namespace zephlin {

std::optional<std::string_view> handover_audio_mime(std::string_view extension) {
    if (extension == "wav") return "audio/wav";
    if (extension == "mp3") return "audio/mpeg";
    if (extension == "ogg") return "audio/ogg";
    if (extension == "m4a") return "audio/mp4";
    return std::nullopt;
}

std::optional<HandoverAudioFile> handover_audio_path(const std::filesystem::path& data_folder,
                                                     std::string_view stored_name) {
    if (!stored_name.starts_with(kHandoverAudioPrefix)) return std::nullopt;
    std::string_view rest = stored_name.substr(kHandoverAudioPrefix.size());
    if (rest.size() < 66 || rest[64] != '.') return std::nullopt;
    for (char c : rest.substr(0, 64)) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return std::nullopt;
    }
    std::string_view extension = rest.substr(65);
    if (!handover_audio_mime(extension)) return std::nullopt;
    return HandoverAudioFile{data_folder / std::string(stored_name), std::string(extension)};
}

bool sniff_handover_audio(std::string_view extension, std::string_view bytes) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (extension == "wav") return bytes.size() >= 44 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WAVE";
    if (extension == "mp3") {
        if (bytes.size() < 10) return false;
        if (bytes.starts_with("ID3")) return true;
        return byte(0) == 0xFF && byte(1) >= 0xE0 && (byte(1) & 0x06) != 0;
    }
    if (extension == "ogg") return bytes.size() >= 27 && bytes.starts_with("OggS");
    if (extension == "m4a") return bytes.size() >= 16 && bytes.substr(4, 4) == "ftyp";
    return false;
}

}  // namespace zephlin
