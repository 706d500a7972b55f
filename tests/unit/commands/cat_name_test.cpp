// The cat-name rules: what is accepted, how it is normalised, what is refused.

#include "commands/cat_name.h"

#include <gtest/gtest.h>

#include <map>

#include "app/settings.h"

namespace zephlin {
namespace {

struct NameCase {
    std::string raw;
    std::optional<std::string> stored;  // none: refused
};

TEST(CatName, AcceptedAndNormalised) {
    const NameCase cases[] = {
        {"Mochi", "Mochi"},
        {"  Mochi   the  Cat ", "Mochi the Cat"},
        {"\xEF\xBC\xAD\xEF\xBD\x8F\xEF\xBD\x83\xEF\xBD\x88\xEF\xBD\x89", "Mochi"},  // full-width Ｍｏｃｈｉ (NFKC)
        {"\tMochi\t", "Mochi"},                                                      // tabs at the ends are trimmed
        {"\xE3\x80\x80Mochi\xC2\xA0", "Mochi"},                                      // ideographic space, no-break space
        {"Mr. Bean", "Mr. Bean"},
        {"a.b", "a.b"},
        {"1.2.3", "1.2.3"},
        {"1.2.3.x", "1.2.3.x"},
        {"___a", "___a"},
        {"Pufferfish", "Pufferfish"},
        {"x-ray_7", "x-ray_7"},
        {"\xE5\xB0\x8F\xE7\x8C\xAB", "\xE5\xB0\x8F\xE7\x8C\xAB"},  // 小猫
        {"\xEF\xBD\xB1", "\xE3\x82\xA2"},                          // half-width katakana ｱ becomes ア
        {"\xE2\x85\xA0", "I"},                                     // Roman numeral one (a number) becomes the letter I
        {"Caf\x65\xCC\x81", "Caf\xC3\xA9"},                        // e + combining acute composes
        {std::string(20, 'a'), std::string(20, 'a')},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_cat_name(c.raw), c.stored) << c.raw;

    std::string twenty, twenty_one;
    for (int i = 0; i < 20; ++i) twenty += "\xE7\x8C\xAB";  // 猫
    twenty_one = twenty + "\xE7\x8C\xAB";
    EXPECT_EQ(normalize_cat_name(twenty), twenty);
    EXPECT_EQ(normalize_cat_name(twenty_one), std::nullopt);
}

TEST(CatName, Refused) {
    const std::string refused[] = {
        "",
        "     ",
        std::string(21, 'a'),
        std::string(10000, 'a'),
        "_._",
        "---",
        "Mochi\tCat",           // white space inside other than a space
        "Mochi\nCat",
        "Mo\x01" "chi",         // control character
        "Mochi\xE2\x80\xAE" "ih",  // right-to-left override
        "Mochi\xE2\x80\x8B",    // zero-width space is no letter and not trimmed
        "Mochi!",
        "<b>Mochi</b>",
        "Mochi\xF0\x9F\x98\xBA",  // emoji
        "Mr.Bean",              // domain look
        "a.bc",
        "cat.com",
        "my-cat.io",
        "192.168.1.1",          // IPv4 look
        "v1.2.3.4",
        "Shitake",              // blocked words, any case
        "FUCKY",
        "la puta",
        "\xE3\x82\xAF\xE3\x82\xBD\xE7\x8C\xAB",  // クソ猫
        "\xE5\x82\xBB\xE9\x80\xBC",              // 傻逼
        "Mo\xFF" "chi",         // broken UTF-8
        "\xED\xA0\x80",         // a lone surrogate written as UTF-8
    };
    for (const auto& raw : refused) EXPECT_EQ(normalize_cat_name(raw), std::nullopt) << raw.substr(0, 40);
}

TEST(CatName, LetterAndDigitClasses) {
    EXPECT_TRUE(is_letter(U'a'));
    EXPECT_TRUE(is_letter(U'\u732B'));
    EXPECT_FALSE(is_letter(U'1'));
    EXPECT_TRUE(is_letter_or_digit(U'\u0663'));  // Arabic-Indic three
    EXPECT_TRUE(is_letter_or_digit(U'\u00BD'));  // ½ is a number (No)
    EXPECT_FALSE(is_letter_or_digit(U'_'));
    EXPECT_FALSE(is_letter_or_digit(U'\u202E'));

    const std::pair<std::string, bool> groups[] = {{"1", true}, {"192", true}, {"1921", false}, {"", false},
                                                   {"1a", false}, {"\xD9\xA3", false}};
    for (const auto& [text, expected] : groups) EXPECT_EQ(is_short_digit_group(text), expected) << text;
}

TEST(CatName, RenameTextsByLanguage) {
    EXPECT_EQ(rename_texts_for("en").named_template, "My name is {name}!");
    EXPECT_EQ(rename_texts_for("es").named_template, "\xC2\xA1Me llamo {name}!");
    EXPECT_EQ(rename_texts_for("zh-TW").rename_label, "\xE7\xB5\xA6\xE5\xB0\x8F\xE8\xB2\x93\xE6\x94\xB9\xE5\x90\x8D\xE2\x80\xA6");
    EXPECT_EQ(rename_texts_for("fr").named_template, "My name is {name}!");  // unlisted codes fall back to English
    for (const char* code : {"en", "zh", "zh-TW", "ja", "ko", "es"}) {
        EXPECT_NE(rename_texts_for(code).named_template.find("{name}"), std::string_view::npos) << code;
        EXPECT_TRUE(rename_texts_for(code).rename_label.ends_with("\xE2\x80\xA6")) << code;
    }
}

TEST(CatName, TemporaryInstallLocations) {
    std::map<std::string, std::string> env{{"TMPDIR", "/scratch/tmp/"}};
    auto lookup = [&env](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"/home/u/Downloads/setup/zephlin", true},
        {"/home/u/downloads/zephlin", true},
        {"/home/u/Downloads2/zephlin", false},
        {"/home/u/\xE4\xB8\x8B\xE8\xBD\xBD/zephlin", true},  // 下载
        {"/scratch/tmp/zephlin", true},
        {"/scratch/tmpfiles/zephlin", false},
        {"/tmp/x/zephlin", true},
        {"/home/u/7zS1234.tmp/zephlin", true},
        {"/home/u/Rar$EXa1.234/zephlin", true},
        {"/opt/zephlin/zephlin", false},
        {std::nullopt, false},
    };
    for (const auto& [program, expected] : cases)
        EXPECT_EQ(is_temporary_install_location(program, lookup), expected) << program.value_or("unknown");
}

TEST(CatName, NameViewTakesTheCatNameThenTheLeaderboardName) {
    Settings s;
    EXPECT_EQ(cat_name_view(s, "ja", false).dump(),
              R"({"lang":"ja","name":null,"offer_autostart":true,"renaming":false,"warn_autostart":false})");
    s.leaderboardName = "Board";
    s.autostart = false;
    EXPECT_EQ(cat_name_view(s, "en", true).dump(),
              R"({"lang":"en","name":"Board","offer_autostart":false,"renaming":false,"warn_autostart":true})");
    s.catName = "Mochi";
    EXPECT_EQ(cat_name_view(s, "en", false)["name"], "Mochi");
    EXPECT_EQ(cat_name_view(s, "en", false)["renaming"], true);
}

}  // namespace
}  // namespace zephlin
