#include "desktop/handover_audio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/base64.h"

namespace zephlin {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool at(std::string_view bytes, size_t offset, std::string_view text) {
    return bytes.size() >= offset + text.size() && bytes.substr(offset, text.size()) == text;
}

}  // namespace

std::optional<std::string_view> handover_audio_mime(std::string_view extension) {
    if (extension == "wav") return "audio/wav";
    if (extension == "mp3") return "audio/mpeg";
    if (extension == "ogg") return "audio/ogg";
    if (extension == "m4a") return "audio/mp4";
    return std::nullopt;
}

std::optional<HandoverAudioFile> handover_audio_path(const std::filesystem::path& data_folder, std::string_view name) {
    if (!name.starts_with(kHandoverAudioPrefix)) return std::nullopt;
    std::string_view rest = name.substr(kHandoverAudioPrefix.size());
    size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view stem = rest.substr(0, dot), extension = rest.substr(dot + 1);
    if (stem.size() != 64) return std::nullopt;
    for (char c : stem)
        if (!is_hex(c)) return std::nullopt;
    if (!handover_audio_mime(extension)) return std::nullopt;
    return HandoverAudioFile{data_folder / std::string(name), std::string(extension)};
}

bool sniff_handover_audio(std::string_view extension, std::string_view bytes) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (extension == "wav") return bytes.size() >= 44 && at(bytes, 0, "RIFF") && at(bytes, 8, "WAVE");
    if (extension == "mp3") {
        if (bytes.size() < 10) return false;
        if (at(bytes, 0, "ID3")) return true;
        return byte(0) == 0xFF && byte(1) >= 0xE0 && (byte(1) & 0x06) != 0;
    }
    if (extension == "ogg") return bytes.size() >= 27 && at(bytes, 0, "OggS");
    if (extension == "m4a") return bytes.size() >= 16 && at(bytes, 4, "ftyp");
    return false;
}

std::expected<std::string, std::string> read_handover_audio(const std::filesystem::path& data_folder,
                                                            std::string_view name) {
    const std::unexpected<std::string> failed(std::string("read"));
    auto file = handover_audio_path(data_folder, name);
    if (!file) return failed;
    // O_NOFOLLOW refuses a link; fstat of what was opened decides "regular file", so the
    // check and the read concern the same file.
    int fd = ::open(file->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return failed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return failed;
    }
    std::string bytes;
    bytes.resize(kHandoverAudioMaxBytes + 1);
    size_t used = 0;
    while (used < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return failed;
        }
        if (n == 0) break;
        used += size_t(n);
    }
    ::close(fd);
    if (used > kHandoverAudioMaxBytes) return failed;
    bytes.resize(used);
    if (!sniff_handover_audio(file->extension, bytes)) return failed;
    return "data:" + std::string(*handover_audio_mime(file->extension)) + ";base64," + base64_encode(bytes);
}

}  // namespace zephlin
