#pragma once
// The custom handover clip: its stored file name, its MIME type, and the
// header check that a clip's bytes match its extension.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zephlin {

inline constexpr std::string_view kHandoverAudioPrefix = "shift-handover-audio-";
inline constexpr std::size_t kMaxHandoverAudioBytes = 5 * 1024 * 1024;
// The base64 length of kMaxHandoverAudioBytes.
inline constexpr std::size_t kMaxHandoverAudioBase64 = 6'990'508;

// "audio/wav", "audio/mpeg", "audio/ogg" or "audio/mp4" for "wav", "mp3", "ogg"
// and "m4a" (lower case only); none otherwise.
std::optional<std::string_view> handover_audio_mime(std::string_view extension);

struct HandoverAudioFile {
    std::filesystem::path path;
    std::string extension;
};

// The clip's path in the data folder, only for a name of the form
// "shift-handover-audio-" + 64 hexadecimal digits + "." + a known extension,
// so a hand-edited settings file cannot point anywhere else.
std::optional<HandoverAudioFile> handover_audio_path(const std::filesystem::path& data_folder,
                                                     std::string_view stored_name);

// Whether the bytes begin like a file of that extension.
bool sniff_handover_audio(std::string_view extension, std::string_view bytes);

}  // namespace zephlin
