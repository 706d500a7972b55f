#include "app/appearance.h"

#include <gtest/gtest.h>

#include "fake_app.h"

namespace zephlin {
namespace {

TEST(Appearance, DefaultsInEnglish) {
    EXPECT_EQ(write_appearance_payload(appearance_view(default_settings(), "en")),
              R"({"nametag":{"enabled":false,"name":null,"lang":"en"},"shiftHandoverEnabled":true,)"
              R"("shiftHandoverAudio":false,"opacity":1.0,"showKeyboard":true,"showMouse":true,"locked":false,)"
              R"("greenScreen":false,"keyColor":null,"deskColor":null,"mouseColor":null})");
}

TEST(Appearance, EverySettingComesThrough) {
    Settings s = default_settings();
    s.showNametag = true;
    s.catName = "Mo\"chi";
    s.shiftHandoverEnabled = false;
    s.shiftHandoverAudio = "shift-handover-audio-0123abcd.ogg";
    s.opacity = 0.55;
    s.showKeyboard = false;
    s.showMouse = false;
    s.locked = true;
    s.greenScreen = true;
    s.keyColor = "#aabbcc";
    s.deskColor = "#000000";
    s.mouseColor = "#ffffff";
    std::string text = write_appearance_payload(appearance_view(s, "zh-TW"));
    EXPECT_EQ(text,
              R"({"nametag":{"enabled":true,"name":"Mo\"chi","lang":"zh-TW"},"shiftHandoverEnabled":false,)"
              R"("shiftHandoverAudio":true,"opacity":0.55,"showKeyboard":false,"showMouse":false,"locked":true,)"
              R"("greenScreen":true,"keyColor":"#aabbcc","deskColor":"#000000","mouseColor":"#ffffff"})");
    EXPECT_EQ(text.find("shift-handover-audio-"), std::string::npos);  // the clip's name never leaves
}

TEST(Appearance, OpacityIsClamped) {
    struct Case {
        double stored, sent;
    };
    for (Case c : {Case{0.1, 0.3}, Case{1.5, 1.0}, Case{0.55, 0.55}, Case{0.3, 0.3}, Case{-2, 0.3}}) {
        Settings s = default_settings();
        s.opacity = c.stored;
        EXPECT_EQ(appearance_view(s, "en").opacity, c.sent) << c.stored;
    }
}

TEST(Appearance, LanguageChangesOnlyTheLang) {
    AppearancePayload en = appearance_view(default_settings(), "en");
    AppearancePayload ja = appearance_view(default_settings(), "ja");
    EXPECT_EQ(ja.nametag.lang, "ja");
    ja.nametag.lang = "en";
    EXPECT_EQ(ja, en);
}

TEST(Appearance, EmittedToEveryWindow) {
    testing::FakeApp app;
    EXPECT_TRUE(emit_appearance(app, appearance_view(default_settings(), "ko")));
    ASSERT_EQ(app.calls.size(), 1u);
    EXPECT_EQ(app.calls[0].rfind(R"(emit appearance {"nametag":{"enabled":false,"name":null,"lang":"ko"},)", 0), 0u);
}

TEST(Appearance, MembersEmbedInALargerRecord) {
    RecordWriter w;
    w.add("sleepIdleMs", 1800000);
    add_appearance_members(w, appearance_view(default_settings(), "es"));
    w.add("preset", 4);
    std::string text = w.finish();
    EXPECT_EQ(text.rfind(R"({"sleepIdleMs":1800000,"nametag":{"enabled":false,"name":null,"lang":"es"},)", 0), 0u);
    EXPECT_NE(text.find(R"("mouseColor":null,"preset":4})"), std::string::npos);
}

}  // namespace
}  // namespace zephlin
