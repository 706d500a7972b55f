#include "desktop/handover_audio.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "support/test_support.h"

namespace zephlin {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

const std::string kHex(64, 'a');

TEST(HandoverAudio, StoredNamesAndMediaTypes) {
    struct Case {
        std::string name;
        std::optional<std::string> extension;
    };
    const Case cases[] = {
        {"shift-handover-audio-" + kHex + ".wav", "wav"},
        {"shift-handover-audio-" + std::string(32, 'F') + std::string(32, '0') + ".m4a", "m4a"},
        {"shift-handover-audio-" + kHex + ".WAV", std::nullopt},
        {"shift-handover-audio-" + kHex.substr(1) + ".wav", std::nullopt},
        {"shift-handover-audio-" + kHex + "a.wav", std::nullopt},
        {"shift-handover-audio-" + kHex.substr(1) + "g.ogg", std::nullopt},
        {"shift-handover-audio-" + kHex + ".x.wav", std::nullopt},
        {"shift-handover-audio-" + kHex + ".flac", std::nullopt},
        {"shift-handover-audio-" + kHex, std::nullopt},
        {"Shift-handover-audio-" + kHex + ".wav", std::nullopt},
        {"../shift-handover-audio-" + kHex + ".wav", std::nullopt},
        {"shift-handover-audio-" + kHex.substr(3) + "/..wav", std::nullopt},
        {"shift-handover-audio-" + kHex + ".wav/", std::nullopt},
    };
    for (const auto& c : cases) {
        auto file = handover_audio_path("/data", c.name);
        ASSERT_EQ(file.has_value(), c.extension.has_value()) << c.name;
        if (!file) continue;
        EXPECT_EQ(file->extension, *c.extension);
        EXPECT_EQ(file->path, fs::path("/data") / c.name);
    }
    EXPECT_EQ(handover_audio_mime("wav"), "audio/wav");
    EXPECT_EQ(handover_audio_mime("mp3"), "audio/mpeg");
    EXPECT_EQ(handover_audio_mime("ogg"), "audio/ogg");
    EXPECT_EQ(handover_audio_mime("m4a"), "audio/mp4");
    EXPECT_FALSE(handover_audio_mime("Mp3"));
}

std::string bytes_of(std::initializer_list<int> head, size_t size) {
    std::string out(size, '\0');
    size_t i = 0;
    for (int b : head) out[i++] = char(b);
    return out;
}

std::string with_text(std::string bytes, size_t at, std::string_view text) {
    bytes.replace(at, text.size(), text);
    return bytes;
}

TEST(HandoverAudio, LeadingBytesMustMatchTheExtension) {
    const std::string wav44 = with_text(with_text(std::string(44, '\0'), 0, "RIFF"), 8, "WAVE");
    struct Case {
        const char* name;
        std::string extension;
        std::string bytes;
        bool ok;
    };
    const Case cases[] = {
        {"wav header in 44 bytes", "wav", wav44, true},
        {"wav header in 43 bytes", "wav", wav44.substr(0, 43), false},
        {"wav without WAVE", "wav", with_text(wav44, 8, "AVI "), false},
        {"mp3 with ID3", "mp3", with_text(std::string(10, '\0'), 0, "ID3"), true},
        {"mp3 frame sync FF FB", "mp3", bytes_of({0xFF, 0xFB}, 10), true},
        {"mp3 layer field 0", "mp3", bytes_of({0xFF, 0xE0}, 10), false},
        {"mp3 without frame sync", "mp3", bytes_of({0xFF, 0xDF}, 10), false},
        {"mp3 in 9 bytes", "mp3", bytes_of({0xFF, 0xFB}, 9), false},
        {"ogg in 27 bytes", "ogg", with_text(std::string(27, '\0'), 0, "OggS"), true},
        {"ogg in 26 bytes", "ogg", with_text(std::string(26, '\0'), 0, "OggS"), false},
        {"m4a with ftyp at 4", "m4a", with_text(std::string(16, 'x'), 4, "ftyp"), true},
        {"m4a with ftyp at 0", "m4a", with_text(std::string(16, 'x'), 0, "ftyp"), false},
        {"m4a in 15 bytes", "m4a", with_text(std::string(15, 'x'), 4, "ftyp"), false},
        {"wav bytes named mp3", "mp3", wav44, false},
        {"unknown extension", "flac", wav44, false},
    };
    for (const auto& c : cases) EXPECT_EQ(sniff_handover_audio(c.extension, c.bytes), c.ok) << c.name;
}

TEST(HandoverAudio, ReadingBackTheStoredClip) {
    TempFolder dir;
    const std::string name = "shift-handover-audio-" + kHex + ".wav";
    const std::string header = with_text(with_text(std::string(44, '\0'), 0, "RIFF"), 8, "WAVE");
    auto write = [&](const std::string& file, size_t size) {
        std::string bytes = header + std::string(size - header.size(), '\x01');
        testing::write_text(dir.path() / file, bytes);
        return bytes;
    };

    std::string full = write(name, kHandoverAudioMaxBytes);
    auto url = read_handover_audio(dir.path(), name);
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, "data:audio/wav;base64," + base64_encode(full));

    write(name, kHandoverAudioMaxBytes + 1);
    EXPECT_EQ(read_handover_audio(dir.path(), name), std::unexpected(std::string("read")));

    // Not audio, missing, a folder, or a link (even to a good clip): all "read".
    const std::string mp3 = "shift-handover-audio-" + kHex + ".mp3";
    testing::write_text(dir.path() / mp3, std::string(100, 'x'));
    EXPECT_EQ(read_handover_audio(dir.path(), mp3), std::unexpected(std::string("read")));
    EXPECT_EQ(read_handover_audio(dir.path(), "shift-handover-audio-" + std::string(64, 'b') + ".wav"),
              std::unexpected(std::string("read")));
    const std::string folder = "shift-handover-audio-" + std::string(64, 'c') + ".ogg";
    fs::create_directory(dir.path() / folder);
    EXPECT_EQ(read_handover_audio(dir.path(), folder), std::unexpected(std::string("read")));
    write("clip.wav", 100);
    const std::string link = "shift-handover-audio-" + std::string(64, 'd') + ".wav";
    fs::create_symlink(dir.path() / "clip.wav", dir.path() / link);
    EXPECT_EQ(read_handover_audio(dir.path(), link), std::unexpected(std::string("read")));
    EXPECT_EQ(read_handover_audio(dir.path(), "../clip.wav"), std::unexpected(std::string("read")));
}

}  // namespace
}  // namespace zephlin
