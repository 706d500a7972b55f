#include "app/settings.h"

#include <gtest/gtest.h>

namespace zephlin {
namespace {

constexpr std::string_view kDefaultBytes =
    R"({"preset":4,"size":"large","showLabels":true,"showNametag":false,"clickThrough":false,)"
    R"("catFishEnabled":true,"shiftHandoverEnabled":true,"x":null,"y":null,"customSkins":[],"activeSkin":null,)"
    R"("autoUpdate":true,"hideFullscreen":true,"hideSeek":true,"password_privacy":true,"auto_game_escort":true,)"
    R"("musicHeadphones":false,"obs_enabled":false,"obs_only":false,"reminderMinutes":0,)"
    R"("leaderboardGeneration":0,"referralClaimed":false,"meritCount":0,"referralNudgeOff":false,)"
    R"("referralNudgeLastDay":null,"referralUseDays":[],"referralPets":null,"meritGlowEnabled":true,)"
    R"("opacity":1.0,"showKeyboard":true,"showMouse":true,"locked":false,"greenScreen":false,"language":"auto",)"
    R"("mysteryBox":{"unlocked":[],"equipped":{},"pendingBoxes":0,"boxesEarned":0,"boxesOpened":0,)"
    R"("referralBoxesClaimed":0,"nextMilestone":300,"stardust":0,"goldSinceEpic":0,"goldSinceLegendary":0}})";

TEST(SettingsWriter, DefaultsAreWrittenExactly) { EXPECT_EQ(write_settings(default_settings()), kDefaultBytes); }

TEST(SettingsWriter, OptionalMembersFollowTheirAbsentRule) {
    Settings s = default_settings();
    s.shiftHandoverAudio = "shift-handover-audio-ab.mp3";
    s.x = 12.5;
    s.y = 3;
    s.referralPets = ReferralPets{-1, 7};
    s.referralUseDays = {19000, -2};
    s.scale = 0.8;
    s.autostart = false;
    s.catName = "Mi\"ao\n";
    s.mysteryBox.equipped = {{"skin", "skin_star"}, {"face", "blush"}};
    s.customSkins = {SkinEnvelope{"f", "p", "s"}};
    std::string text = write_settings(s);
    EXPECT_NE(text.find(R"("shiftHandoverAudio":"shift-handover-audio-ab.mp3","x":12.5,"y":3.0,)"
                        R"("customSkins":[{"format":"f","payload":"p","signature":"s"}],)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("referralUseDays":[19000,-2],"referralPets":[-1,7],"meritGlowEnabled":true,"scale":0.8,)"),
              std::string::npos);
    EXPECT_NE(text.find(R"("catName":"Mi\"ao\n")"), std::string::npos);
    EXPECT_NE(text.find(R"("language":"auto","autostart":false,"mysteryBox":{"unlocked":[],)"
                        R"("equipped":{"face":"blush","skin":"skin_star"},)"),
              std::string::npos);
    // Omitted-when-absent members never appear.
    for (std::string_view key : {"shiftHandoverAudioName", "preferred_display", "apiBase", "installId",
                                 "referralCode", "referralLastSeenCount", "keyColor", "mysteryBoxSig"}) {
        EXPECT_EQ(text.find("\"" + std::string(key) + "\""), std::string::npos) << key;
    }

    auto back = read_settings(text);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, s);
}

TEST(SettingsReader, EmptyObjectGivesTheIfMissingValues) {
    auto s = read_settings("{}");
    ASSERT_TRUE(s.has_value());
    Settings expected = default_settings();
    expected.musicHeadphones = true;  // a file without the key reads true
    EXPECT_EQ(*s, expected);
    EXPECT_FALSE(default_settings().musicHeadphones);
}

TEST(SettingsReader, DefaultsRoundTrip) {
    auto s = read_settings(kDefaultBytes);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(*s, default_settings());
}

struct ReadCase {
    const char* name;
    std::string input;
    bool readable;
};

class SettingsReaderCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsReaderCases, ReadsOrRefuses) {
    const ReadCase& c = GetParam();
    auto s = read_settings(c.input);
    EXPECT_EQ(s.has_value(), c.readable) << c.input << (s ? "" : " -> " + s.error().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsReaderCases,
    ::testing::Values(
        ReadCase{"preset_2_reads", R"({"preset":2})", true},
        ReadCase{"size_other_case_reads", R"({"size":"Large"})", true},
        ReadCase{"repeated_known_key", R"({"preset":1,"preset":1})", false},
        ReadCase{"repeated_unknown_key", R"({"zz":1,"zz":[true]})", true},
        ReadCase{"unknown_key_any_type", R"({"other":{"deep":[1,2,{"a":null}]}})", true},
        ReadCase{"reminder_fraction", R"({"reminderMinutes":5.0})", false},
        ReadCase{"reminder_negative", R"({"reminderMinutes":-1})", false},
        ReadCase{"reminder_over_u32", R"({"reminderMinutes":4294967296})", false},
        ReadCase{"opacity_null", R"({"opacity":null})", false},
        ReadCase{"opacity_integer", R"({"opacity":1})", true},
        ReadCase{"label_as_string", R"({"showLabels":"true"})", false},
        ReadCase{"x_null", R"({"x":null})", true},
        ReadCase{"pets_one", R"({"referralPets":[1]})", false},
        ReadCase{"pets_three", R"({"referralPets":[1,2,3]})", false},
        ReadCase{"pets_null", R"({"referralPets":null})", true},
        ReadCase{"pets_negative_count", R"({"referralPets":[1,-2]})", false},
        ReadCase{"day_out_of_i32", R"({"referralNudgeLastDay":2147483648})", false},
        ReadCase{"use_days_negative", R"({"referralUseDays":[-5,3]})", true},
        ReadCase{"skin_without_signature", R"({"customSkins":[{"format":"a","payload":"b"}]})", false},
        ReadCase{"skin_extra_member", R"({"customSkins":[{"format":"a","payload":"b","signature":"c","x":1}]})",
                 true},
        ReadCase{"skin_repeated_member",
                 R"({"customSkins":[{"format":"a","payload":"b","signature":"c","format":"a"}]})", false},
        ReadCase{"box_repeated_member", R"({"mysteryBox":{"stardust":1,"stardust":2}})", false},
        ReadCase{"box_null_member", R"({"mysteryBox":{"stardust":null}})", false},
        ReadCase{"box_unknown_member", R"({"mysteryBox":{"colour":"red"}})", true},
        ReadCase{"box_null", R"({"mysteryBox":null})", false},
        ReadCase{"plain_member_null", R"({"language":null})", false},
        ReadCase{"second_object", R"({} {})", false},
        ReadCase{"trailing_white_space", "{}  \r\n\t", true},
        ReadCase{"leading_white_space", " \n{}", true},
        ReadCase{"empty", "", false},
        ReadCase{"bom", "\xEF\xBB\xBF{}", false},
        ReadCase{"trailing_comma", R"({"preset":1,})", false},
        ReadCase{"comment", "{/* c */}", false},
        ReadCase{"not_an_object", "[]", false},
        ReadCase{"a_string", R"("settings")", false},
        ReadCase{"invalid_utf8", "{\"catName\":\"\xC3\x28\"}", false},
        ReadCase{"too_deep", std::string(129, '[') + std::string(129, ']'), false},
        ReadCase{"deep_unknown_member_within_limit",
                 R"({"other":)" + std::string(126, '[') + std::string(126, ']') + "}", true},
        ReadCase{"key_case_matters", R"({"Preset":"x"})", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsReader, ValuesComeThroughTyped) {
    auto s = read_settings(R"({"opacity":1,"x":null,"y":-4.25,"preset":18446744073709551615,)"
                           R"("referralPets":[-3,10],"autostart":true,"Preset":"ignored"})");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->opacity, 1.0);
    EXPECT_FALSE(s->x.has_value());
    EXPECT_EQ(s->y, -4.25);
    EXPECT_EQ(s->preset, UINT64_MAX);
    EXPECT_EQ(s->referralPets, (ReferralPets{-3, 10}));
    EXPECT_EQ(s->autostart, true);
    // An x read as null is written back as null.
    EXPECT_NE(write_settings(*s).find(R"("x":null)"), std::string::npos);
}

TEST(SettingsKeys, IndexFollowsTheTable) {
    EXPECT_EQ(settings_field_index("preset"), 0u);
    EXPECT_EQ(settings_field_index("preferred_display"), 10u);
    EXPECT_EQ(settings_field_index("mysteryBoxSig"), 51u);
    EXPECT_EQ(settings_field_index("PRESET"), kOtherSettingsField);
    EXPECT_EQ(settings_field_index(""), kOtherSettingsField);
    for (std::size_t i = 0; i < kSettingsFieldCount; ++i) EXPECT_EQ(settings_field_index(settings_keys()[i]), i);
}

TEST(SettingsSignatureId, PrefersInstallIdEvenWhenEmpty) {
    Settings s;
    EXPECT_EQ(settings_signature_id(s), "");
    s.referralDeviceId = "dev";
    EXPECT_EQ(settings_signature_id(s), "dev");
    s.installId = "";
    EXPECT_EQ(settings_signature_id(s), "");
}

}  // namespace
}  // namespace zephlin
