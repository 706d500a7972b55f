#include "commands/settings_setter.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/base64.h"
#include "base/crypto.h"
#include "desktop/handover_audio.h"
#include "settings_fixture.h"

namespace zephlin {
namespace {

using testing::SettingsCommandTest;

// ---- boolean keys: good value, wrong type, where it lands, what it tells ----

struct BoolKey {
    const char* key;
    bool Settings::*field;
    bool live_path;        // changed in memory, then saved; else saved first
    const char* effect;    // a call the change must make ("" for none)
};

const BoolKey kBoolKeys[] = {
    {"musicHeadphones", &Settings::musicHeadphones, false, "music refresh"},
    {"autoGameEscort", &Settings::auto_game_escort, false, "emit_to settings settings-changed"},
    {"passwordPrivacy", &Settings::password_privacy, false, "emit_to settings settings-changed"},
    {"catFishEnabled", &Settings::catFishEnabled, false, "fish wake"},
    {"shiftHandoverEnabled", &Settings::shiftHandoverEnabled, false, "emit appearance"},
    {"showKeyboard", &Settings::showKeyboard, true, "emit appearance"},
    {"showMouse", &Settings::showMouse, true, "emit appearance"},
    {"locked", &Settings::locked, true, "emit appearance"},
    {"showNametag", &Settings::showNametag, true, "emit appearance"},
    {"greenScreen", &Settings::greenScreen, true, "emit appearance"},
};

class BoolKeys : public SettingsCommandTest, public ::testing::WithParamInterface<BoolKey> {};

TEST_P(BoolKeys, StoresTheFlippedValueAndAppliesIt) {
    const BoolKey& k = GetParam();
    const bool flipped = !(live().*k.field);
    ASSERT_TRUE(set(k.key, flipped));
    EXPECT_EQ(live().*k.field, flipped);
    EXPECT_EQ(on_disk().*k.field, flipped);
    EXPECT_TRUE(called(k.effect)) << k.key;
    // Copy-path keys tell the settings window; live-path keys go through the tray rebuild.
    EXPECT_TRUE(called(k.live_path ? "tray rebuild" : "emit_to settings settings-changed")) << k.key;
}

TEST_P(BoolKeys, RefusesEveryOtherTypeAndChangesNothing) {
    const BoolKey& k = GetParam();
    const Settings before = live();
    for (const Json& bad : {Json(1), Json("true"), Json(nullptr), Json::array({true}), Json::object({{"v", true}}),
                            Json(std::string(1 << 20, 'x'))}) {
        EXPECT_EQ(set(k.key, bad), std::unexpected(std::string("invalid"))) << k.key << " " << bad.dump().substr(0, 20);
    }
    EXPECT_EQ(live(), before);
    EXPECT_FALSE(disk_exists());
    EXPECT_TRUE(app.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(SettingsSetter, BoolKeys, ::testing::ValuesIn(kBoolKeys),
                         [](const auto& info) { return std::string(info.param.key); });

// ---- numbers, colours, languages ----

struct ValueCase {
    const char* key;
    Json value;
    std::optional<std::string> error;  // none: accepted
    std::function<void(const Settings&)> check;
};

class SettingsSetterValues : public SettingsCommandTest {};

TEST_F(SettingsSetterValues, CheckAndConvertEachValue) {
    auto opacity = [](double want) { return [want](const Settings& s) { EXPECT_DOUBLE_EQ(s.opacity, want); }; };
    auto key_colour = [](std::optional<std::string> want) {
        return [want](const Settings& s) { EXPECT_EQ(s.keyColor, want); };
    };
    const std::vector<ValueCase> cases = {
        {"opacity", 0, {}, opacity(0.3)},
        {"opacity", 2, {}, opacity(1.0)},
        {"opacity", 0.456, {}, opacity(0.46)},
        {"opacity", 0.725, {}, opacity(0.73)},
        {"opacity", 1e308, {}, opacity(1.0)},
        {"opacity", -1e308, {}, opacity(0.3)},
        {"opacity", "0.5", "invalid", {}},
        {"opacity", true, "invalid", {}},
        {"opacity", nullptr, "invalid", {}},
        {"keyColor", "#A1B2C3", {}, key_colour("#a1b2c3")},
        {"keyColor", "", {}, key_colour(std::nullopt)},
        {"keyColor", nullptr, {}, key_colour(std::nullopt)},
        {"keyColor", "#abc", "invalid", {}},
        {"keyColor", "red", "invalid", {}},
        {"keyColor", "#12345g", "invalid", {}},
        {"keyColor", "#1234567", "invalid", {}},
        {"keyColor", 0x123456, "invalid", {}},
        {"deskColor", "#FFFFFF", {}, [](const Settings& s) { EXPECT_EQ(s.deskColor, "#ffffff"); }},
        {"mouseColor", "#000000", {}, [](const Settings& s) { EXPECT_EQ(s.mouseColor, "#000000"); }},
        {"language", "ja", {}, [](const Settings& s) { EXPECT_EQ(s.language, "ja"); }},
        {"language", "auto", {}, [](const Settings& s) { EXPECT_EQ(s.language, "auto"); }},
        {"language", "ZH", "invalid", {}},
        {"language", "zh-tw", "invalid", {}},
        {"language", "fr", "invalid", {}},
        {"language", std::string(1 << 20, 'e'), "invalid", {}},
        {"language", 1, "invalid", {}},
    };
    for (const ValueCase& c : cases) {
        make_state_with(default_settings());
        app.calls.clear();
        const Settings before = live();
        auto result = set(c.key, c.value);
        SCOPED_TRACE(std::string(c.key) + " " + c.value.dump().substr(0, 30));
        if (c.error) {
            EXPECT_EQ(result, std::unexpected(*c.error));
            EXPECT_EQ(live(), before);
            EXPECT_TRUE(app.calls.empty());
        } else {
            ASSERT_TRUE(result) << result.error();
            c.check(live());
            c.check(on_disk());
        }
    }
}

TEST_F(SettingsSetterValues, ResetPeripheralsClearsAllThreeColoursWhateverTheValue) {
    for (const Json& v : {Json(7), Json(nullptr), Json("x")}) {
        {
            auto w = state->shared_settings->write();
            w->keyColor = "#111111";
            w->deskColor = "#222222";
            w->mouseColor = "#333333";
        }
        ASSERT_TRUE(set("resetPeripherals", v));
        const Settings s = live();
        EXPECT_FALSE(s.keyColor || s.deskColor || s.mouseColor);
    }
}

TEST_F(SettingsSetterValues, LanguageSwitchesTheUiAndRetitlesTheWindow) {
    ASSERT_TRUE(set("language", "zh-TW"));
    EXPECT_EQ(ui_texts().code, "zh-TW");
    EXPECT_EQ(title, "Zephlin \xC2\xB7 " + std::string(settings_title_text("zh-TW")));
    EXPECT_NE(title, "Zephlin \xC2\xB7 Settings");
}

TEST_F(SettingsSetterValues, UnknownKeysAreAnsweredUnknownWithAnyValue) {
    for (const char* key : {"nope", "Opacity", "manualpause", ""}) {
        for (const Json& v : {Json(nullptr), Json(std::string(1 << 20, 'x')), Json::array()}) {
            EXPECT_EQ(set(key, v), std::unexpected(std::string("unknown")));
        }
    }
    EXPECT_FALSE(disk_exists());
    EXPECT_TRUE(app.calls.empty());
}

TEST_F(SettingsSetterValues, OnlyTheSettingsWindowAndNotWhileShuttingDown) {
    EXPECT_EQ(set("locked", true, "main"), std::unexpected(std::string("forbidden")));
    state->shutting_down = true;
    EXPECT_EQ(set("locked", true), std::unexpected(std::string("forbidden")));
    EXPECT_FALSE(live().locked);
}

TEST_F(SettingsSetterValues, ManualPauseIsNotStored) {
    ASSERT_TRUE(set("manualPause", true));
    EXPECT_TRUE(state->pause_state.copy().manual);
    EXPECT_FALSE(disk_exists());
    EXPECT_EQ(set("manualPause", "yes"), std::unexpected(std::string("invalid")));
}

TEST_F(SettingsSetterValues, TurningTheGameEscortOffReleasesItsPause) {
    {
        auto p = state->pause_state.lock();
        p->game = true;
    }
    state->pause_epoch = 1;
    ASSERT_TRUE(set("autoGameEscort", false));
    EXPECT_FALSE(state->pause_state.copy().game);
    EXPECT_FALSE(on_disk().auto_game_escort);
}

// ---- display ----

TEST_F(SettingsSetterValues, DisplayMustBeConnected) {
    EXPECT_EQ(set("display", ""), std::unexpected(std::string("unavailable")));
    EXPECT_EQ(set("display", "DP-9"), std::unexpected(std::string("unavailable")));
    EXPECT_EQ(set("display", 1), std::unexpected(std::string("invalid")));
    EXPECT_EQ(redocks, 0);
    ASSERT_TRUE(set("display", "HDMI-1"));
    EXPECT_EQ(on_disk().preferred_display, "HDMI-1");
    EXPECT_EQ(redocks, 1);
    // The re-dock tells the settings window once the cat has moved.
    EXPECT_FALSE(called("emit_to settings settings-changed"));
}

// ---- failed saves ----

class SettingsSetterStorage : public SettingsCommandTest {
protected:
    void SetUp() override {
        SettingsCommandTest::SetUp();
        // A file where the data folder should be: nothing can be written there.
        const auto blocked = folder.path() / "blocked";
        testing::write_text(blocked, "not a folder");
        Settings s = default_settings();
        state = std::make_shared<AppState>(blocked / "settings.json", blocked / "activity.json", "https://example.invalid",
                                           std::nullopt, s);
        *state->activity_totals.lock() = std::make_shared<Totals>();
        app.state = state;
    }
};

TEST_F(SettingsSetterStorage, CopyPathKeepsTheOldValueAndSaysSave) {
    for (const char* key : {"passwordPrivacy", "catFishEnabled", "musicHeadphones"}) {
        EXPECT_EQ(set(key, false), std::unexpected(std::string("save"))) << key;
    }
    EXPECT_TRUE(live().password_privacy);
    EXPECT_TRUE(live().catFishEnabled);
    EXPECT_EQ(set("display", "DP-1"), std::unexpected(std::string("save")));
    EXPECT_FALSE(live().preferred_display);
    EXPECT_EQ(redocks, 0);
}

TEST_F(SettingsSetterStorage, LivePathKeepsTheChangeButReportsTheFailedSaveAndLogsIt) {
    EXPECT_EQ(set("locked", true), std::unexpected(std::string("save")));
    EXPECT_TRUE(live().locked);
    EXPECT_TRUE(called("emit appearance"));
    EXPECT_TRUE(called("tray rebuild"));
    const std::string log = testing::read_text(data / "update.log");
    EXPECT_NE(log.find("settings save failed after changing locked"), std::string::npos) << log;
}

TEST_F(SettingsSetterStorage, ObsIsStoppedAgainWhenTheSaveFails) {
    EXPECT_EQ(set("obsEnabled", true), std::unexpected(std::string("save")));
    EXPECT_FALSE(*state->obs_server.lock());
    EXPECT_FALSE(live().obs_enabled);
}

// ---- OBS ----

class SettingsSetterObs : public SettingsCommandTest {};

TEST_F(SettingsSetterObs, OnlyModeNeedsARunningServer) {
    EXPECT_EQ(set("obsOnly", true), std::unexpected(std::string("unavailable")));
    EXPECT_FALSE(live().obs_only);
    EXPECT_EQ(set("obsOnly", 1), std::unexpected(std::string("invalid")));
}

TEST_F(SettingsSetterObs, AFailedStartChangesNothing) {
    obs_fails = true;
    EXPECT_EQ(set("obsEnabled", true), std::unexpected(std::string("obsStart")));
    EXPECT_FALSE(live().obs_enabled);
    EXPECT_FALSE(disk_exists());
    EXPECT_FALSE(*state->obs_server.lock());
}

TEST_F(SettingsSetterObs, OnThenOnlyThenOffRunsTheServerAndHidesAndShowsTheCat) {
    ASSERT_TRUE(set("obsEnabled", true));
    ASSERT_TRUE(*state->obs_server.lock());
    EXPECT_TRUE(on_disk().obs_enabled);
    EXPECT_TRUE(called("tray rebuild"));

    app.calls.clear();
    ASSERT_TRUE(set("obsOnly", true));
    EXPECT_TRUE(state->obs_only_active);
    EXPECT_TRUE(on_disk().obs_only);
    EXPECT_EQ(recalls, 1);
    EXPECT_TRUE(called("hide main"));
    // The menu is rebuilt after the commit, from the committed settings.
    ASSERT_TRUE(called("tray rebuild"));
    EXPECT_TRUE(app.tray_copies.back().obs_only);

    app.calls.clear();
    ASSERT_TRUE(set("obsEnabled", false));
    EXPECT_FALSE(*state->obs_server.lock());
    EXPECT_FALSE(state->obs_only_active);
    const Settings disk = on_disk();
    EXPECT_FALSE(disk.obs_enabled);
    EXPECT_FALSE(disk.obs_only);
    EXPECT_TRUE(called("show main"));
}

// ---- the handover clip ----

std::string wav_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    bytes.replace(0, 4, "RIFF");
    bytes.replace(8, 4, "WAVE");
    return bytes;
}

Json upload(std::string name, std::string_view bytes) {
    return Json{{"name", std::move(name)}, {"base64", base64_encode(bytes)}};
}

class SettingsSetterUpload : public SettingsCommandTest {
protected:
    std::vector<std::filesystem::path> clips() {
        std::vector<std::filesystem::path> out;
        for (const auto& entry : std::filesystem::directory_iterator(data))
            if (entry.path().filename().string().starts_with("shift-handover-audio-")) out.push_back(entry.path());
        return out;
    }
};

TEST_F(SettingsSetterUpload, RefusesBadClipsBeforeWritingAnything) {
    std::string mp3_no_layer = std::string("\xFF\xE1", 2) + std::string(20, '\0');
    const std::vector<std::pair<const char*, Json>> cases = {
        {"not an object", "clip.wav"},
        {"no name", Json{{"base64", base64_encode(wav_bytes(44))}}},
        {"empty name", upload("", wav_bytes(44))},
        {"name of 256 bytes", upload(std::string(252, 'a') + ".wav", wav_bytes(44))},
        {"colon", upload("c:clip.wav", wav_bytes(44))},
        {"slash", upload("a/clip.wav", wav_bytes(44))},
        {"backslash", upload("a\\clip.wav", wav_bytes(44))},
        {"control", upload("a\tclip.wav", wav_bytes(44))},
        {"C1 control", upload("a\xC2\x85" "clip.wav", wav_bytes(44))},
        {"no extension", upload("clip", wav_bytes(44))},
        {"unknown extension", upload("clip.flac", wav_bytes(44))},
        {"base64 not text", Json{{"name", "clip.wav"}, {"base64", 5}}},
        {"bad base64", Json{{"name", "clip.wav"}, {"base64", "UklGRg"}}},
        {"base64 with blanks", Json{{"name", "clip.wav"}, {"base64", " " + base64_encode(wav_bytes(44))}}},
        {"wav of 43 bytes", upload("clip.wav", wav_bytes(43))},
        {"wav as mp3", upload("clip.mp3", wav_bytes(44))},
        {"mp3 without layer bits", upload("clip.mp3", mp3_no_layer)},
        {"ogg too short", upload("clip.ogg", "OggS" + std::string(22, '\0'))},
        {"m4a without ftyp", upload("clip.m4a", std::string(16, '\0'))},
        {"one byte over 5 MiB", upload("clip.wav", wav_bytes(kMaxHandoverAudioBytes + 1))},
        {"base64 too long", Json{{"name", "clip.wav"}, {"base64", std::string(kMaxHandoverAudioBase64 + 1, 'A')}}},
    };
    for (const auto& [what, value] : cases) {
        EXPECT_EQ(set("shiftHandoverAudio", value), std::unexpected(std::string("invalidAudio"))) << what;
    }
    EXPECT_TRUE(clips().empty());
    EXPECT_FALSE(disk_exists());
    EXPECT_FALSE(live().shiftHandoverAudio);
}

TEST_F(SettingsSetterUpload, StoresTheClipUnderItsDigestAndKeepsTheNameAsSent) {
    const std::string bytes = wav_bytes(kMaxHandoverAudioBytes);  // the largest clip allowed
    ASSERT_EQ(base64_encode(bytes).size(), kMaxHandoverAudioBase64);
    ASSERT_TRUE(set("shiftHandoverAudio", upload("Meow.WAV", bytes)));
    const Settings s = on_disk();
    ASSERT_TRUE(s.shiftHandoverAudio);
    EXPECT_EQ(*s.shiftHandoverAudio, "shift-handover-audio-" + sha256_hex(bytes) + ".wav");
    EXPECT_EQ(s.shiftHandoverAudioName, "Meow.WAV");
    ASSERT_EQ(clips().size(), 1u);
    EXPECT_EQ(testing::read_text(clips()[0]), bytes);
    EXPECT_TRUE(called("emit appearance"));
    EXPECT_TRUE(called("emit_to settings settings-changed"));
}

TEST_F(SettingsSetterUpload, ReplacingAndClearingLeaveOnlyTheCurrentClip) {
    const std::string first = wav_bytes(100);
    const std::string second = "ID3" + std::string(20, '\x01');
    ASSERT_TRUE(set("shiftHandoverAudio", upload("a.wav", first)));
    // The same clip again keeps its file: it is the new clip as well as the old one.
    ASSERT_TRUE(set("shiftHandoverAudio", upload("again.wav", first)));
    ASSERT_EQ(clips().size(), 1u);
    ASSERT_TRUE(set("shiftHandoverAudio", upload("b.mp3", second)));
    ASSERT_EQ(clips().size(), 1u);
    EXPECT_EQ(clips()[0].extension(), ".mp3");
    ASSERT_TRUE(set("shiftHandoverAudio", nullptr));
    EXPECT_TRUE(clips().empty());
    EXPECT_FALSE(on_disk().shiftHandoverAudio);
    EXPECT_FALSE(on_disk().shiftHandoverAudioName);
}

// The temporary name follows from the clip, so it can be foreseen: whatever is planted
// there is replaced, and the file it leads to (or shares its data with) keeps its bytes.
TEST_F(SettingsSetterUpload, ALinkPlantedAtTheTemporaryNameIsNeverWrittenThrough) {
    const std::string bytes = wav_bytes(300);
    const auto stored = data / ("shift-handover-audio-" + sha256_hex(bytes) + ".wav");
    const auto temporary = data / ("shift-handover-audio-" + sha256_hex(bytes) + ".uploading");
    const auto elsewhere = folder.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    const std::string kept = "the user's own file, longer than nothing";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& victim)> plant;
        bool victim_exists;  // before the upload
    };
    const std::vector<Case> cases = {
        {"symbolic link to a file", [&](const auto& victim) { std::filesystem::create_symlink(victim, temporary); }, true},
        {"hard link", [&](const auto& victim) { std::filesystem::create_hard_link(victim, temporary); }, true},
        {"symbolic link to nothing", [&](const auto& victim) { std::filesystem::create_symlink(victim, temporary); },
         false},
    };
    for (const auto& c : cases) {
        const auto victim = elsewhere / c.name;
        if (c.victim_exists) testing::write_text(victim, kept);
        std::filesystem::remove(stored);
        c.plant(victim);
        ASSERT_TRUE(set("shiftHandoverAudio", upload("call.wav", bytes))) << c.name;
        if (c.victim_exists) {
            EXPECT_EQ(testing::read_text(victim), kept) << c.name;
        } else {
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(victim))) << c.name;
        }
        EXPECT_EQ(testing::read_text(stored), bytes) << c.name;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary))) << c.name;
        EXPECT_EQ(live().shiftHandoverAudio, stored.filename().string()) << c.name;
    }
}

TEST_F(SettingsSetterUpload, AFailedSaveRemovesTheNewClip) {
    // settings.json is a folder now: the clip can be written, the settings cannot.
    std::filesystem::create_directories(state->settings_path);
    EXPECT_EQ(set("shiftHandoverAudio", upload("a.wav", wav_bytes(60))), std::unexpected(std::string("save")));
    EXPECT_TRUE(clips().empty());
    EXPECT_FALSE(live().shiftHandoverAudio);
}

// ---- helpers ----

TEST(HandoverAudioPath, AcceptsOnlyDigestNamesWithAKnownExtension) {
    const std::string hex(64, 'a');
    EXPECT_TRUE(handover_audio_path("/d", "shift-handover-audio-" + hex + ".ogg"));
    for (const std::string& bad : {"shift-handover-audio-" + hex + ".exe", "shift-handover-audio-" + hex.substr(1) + ".wav",
                                  "shift-handover-audio-" + std::string(64, 'g') + ".wav", "../" + hex + ".wav",
                                  "shift-handover-audio-" + hex + ".WAV", "shift-handover-audio-" + hex + "/../x.wav"}) {
        EXPECT_FALSE(handover_audio_path("/d", bad)) << bad;
    }
}

}  // namespace
}  // namespace zephlin
