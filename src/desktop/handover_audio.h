#pragma once
// The user's own handover call sound: the stored file's name, the media type
// of each accepted format, the check that a clip's first bytes are of the
// format its extension claims, and reading it back as a data URL.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zephlin {

inline constexpr std::string_view kHandoverAudioPrefix = "shift-handover-audio-";
inline constexpr size_t kHandoverAudioMaxBytes = 5 * 1024 * 1024;
inline constexpr size_t kMaxHandoverAudioBytes = kHandoverAudioMaxBytes;
// The base64 length of the largest clip, for an upload given as base64.
inline constexpr size_t kMaxHandoverAudioBase64 = 6'990'508;

struct HandoverAudioFile {
    std::filesystem::path path;
    std::string extension;
};

// "wav", "mp3", "ogg", "m4a" (exactly, lower case) to their media types.
std::optional<std::string_view> handover_audio_mime(std::string_view extension);

// Only "shift-handover-audio-" + 64 hex digits + "." + a known extension; the
// file lies directly in the data folder. Anything else gives nothing, so a
// hand-edited setting cannot point at another file.
std::optional<HandoverAudioFile> handover_audio_path(const std::filesystem::path& data_folder, std::string_view name);

// Whether the leading bytes are of the extension's format.
bool sniff_handover_audio(std::string_view extension, std::string_view bytes);

// The stored clip as "data:<type>;base64,<bytes>"; the error is "read" for a
// bad name, a missing, linked or oversized file, or bytes of another format.
std::expected<std::string, std::string> read_handover_audio(const std::filesystem::path& data_folder,
                                                            std::string_view name);

}  // namespace zephlin
