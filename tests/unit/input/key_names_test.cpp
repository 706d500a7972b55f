#include <gtest/gtest.h>

#include "input/key_names.h"
#include "platform/fake/fake_input.h"

namespace zephlin {
namespace {

TEST(KeyNames, FixedTableNamesByVirtualKey) {
    struct Case {
        uint16_t vk;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {0x08, "Backspace"}, {0x0D, "Enter"},     {0x20, "Space"},      {0x25, "ArrowLeft"}, {0x2E, "Delete"},
        {0x30, "0"},         {0x39, "9"},         {0x41, "A"},          {0x5A, "Z"},         {0x5C, "Meta"},
        {0x60, "Numpad0"},   {0x69, "Numpad9"},   {0x70, "F1"},         {0x7B, "F12"},       {0xA1, "Shift"},
        {0xA2, "Ctrl"},      {0xA5, "Alt"},       {0xBA, "Semicolon"},  {0xC0, "Backquote"}, {0xDE, "Quote"},
        // F13, a numeric-pad operator, a media key and the OEM 8 key have no fixed name.
        {0x7C, std::nullopt}, {0x6A, std::nullopt}, {0xB3, std::nullopt}, {0xDF, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(fixed_key_name(c.vk), c.name) << std::hex << c.vk;
}

class LayoutNames : public ::testing::Test {
protected:
    platform::FakeInput input;
    // The key in the top row's first letter position: "q" in one layout, "a" in another.
    static constexpr uint32_t kKey = 24;
    void SetUp() override {
        input.set_key_text(kKey, 1, "q");
        input.set_key_text(kKey, 2, "a");
    }
};

TEST_F(LayoutNames, LettersFollowTheLayoutOfThePress) {
    EXPECT_EQ(key_event_name(0x51, kKey, 1, &input), "q");
    EXPECT_EQ(key_event_name(0x51, kKey, 2, &input), "a");
}

TEST_F(LayoutNames, TheTableStandsInWhenTheLayoutGivesNothingUsable) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"dead key: its spacing accent", "\xC2\xB4", "\xC2\xB4"},
        {"empty", "", "Q"},
        {"white space", " ", "Q"},
        {"no-break space", "\xC2\xA0", "Q"},
        {"control character", "\x1B", "Q"},
        {"C1 control", "\xC2\x85", "Q"},
        {"broken UTF-8", "\xC3", "Q"},
    };
    for (const Case& c : cases) {
        input.set_key_text(kKey, 3, c.text);
        EXPECT_EQ(key_event_name(0x51, kKey, 3, &input), c.name) << c.what;
    }
    EXPECT_EQ(key_event_name(0x51, kKey, 0, &input), "Q") << "no layout with the press";
    EXPECT_EQ(key_event_name(0x51, kKey, 1, nullptr), "Q") << "no input system";
    EXPECT_EQ(key_event_name(0x51, 99, 1, &input), "Q") << "a key the layout does not know";
}

TEST_F(LayoutNames, KeysThatDoNotFollowTheLayoutKeepTheirTableName) {
    input.set_key_text(36, 1, "\r");
    input.set_key_text(67, 1, "x");
    EXPECT_EQ(key_event_name(0x0D, 36, 1, &input), "Enter");
    EXPECT_EQ(key_event_name(0x70, 67, 1, &input), "F1") << "only printable keys are translated";
}

}  // namespace
}  // namespace zephlin
