#include "app/ui_language.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/ui_language_state.h"

namespace zephlin {
namespace {

using testing::UiLanguageState;

using Env = std::map<std::string, std::string>;

EnvironmentReader reader_of(const Env& env) {
    return [env](std::string_view name) -> std::optional<std::string> {
        const auto it = env.find(std::string(name));
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
}

TEST(SystemLanguageFromEnvironment, PicksTheLanguageOfTheFirstLocaleThatIsSet) {
    struct Case {
        Env env;
        std::string_view expected_code;
    };
    const Case cases[] = {
        {{{"LANG", "zh_TW.UTF-8"}}, "zh-TW"},
        {{{"LANG", "zh_HK"}}, "zh-TW"},
        {{{"LANG", "zh_MO.UTF-8"}}, "zh-TW"},
        {{{"LANG", "zh_Hant"}}, "zh-TW"},
        {{{"LANGUAGE", "zh-Hant-CN"}}, "zh-TW"},
        {{{"LANG", "zh_TW.Big5@stroke"}}, "zh-TW"},
        {{{"LANG", "zh_CN.UTF-8"}}, "zh"},
        {{{"LANG", "zh_SG.GB2312"}}, "zh"},
        {{{"LANG", "zh"}}, "zh"},
        {{{"LANG", "ja_JP.UTF-8"}}, "ja"},
        {{{"LANG", "ko_KR.EUC-KR"}}, "ko"},
        {{{"LANG", "es_MX.UTF-8"}}, "es"},
        {{{"LANG", "pt_BR.UTF-8"}}, "en"},
        {{{"LANG", "fr_FR@euro"}}, "en"},
        {{{"LANG", "C"}}, "en"},
        {{{"LANG", "POSIX"}}, "en"},
        {{{"LANG", "C.UTF-8"}}, "en"},
        {{}, "en"},
        // LANGUAGE comes first, and only its first entry counts.
        {{{"LANGUAGE", "ja:en"}, {"LANG", "zh_CN.UTF-8"}}, "ja"},
        {{{"LANGUAGE", "fr:ja"}, {"LANG", "ja_JP.UTF-8"}}, "en"},
        {{{"LANGUAGE", ""}, {"LANG", "ko_KR.UTF-8"}}, "ko"},
        // Then LC_ALL, LC_MESSAGES and LANG; empty values and C / POSIX are passed over.
        {{{"LC_ALL", "es_ES.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "ko_KR.UTF-8"}}, "es"},
        {{{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "ko_KR.UTF-8"}}, "ja"},
        {{{"LC_ALL", ""}, {"LANG", "ko_KR.UTF-8"}}, "ko"},
        {{{"LC_ALL", "C"}, {"LC_MESSAGES", "POSIX"}, {"LANG", "zh_HK.UTF-8"}}, "zh-TW"},
        {{{"LANGUAGE", "C"}, {"LANG", "ja_JP.UTF-8"}}, "ja"},
    };
    for (const Case& c : cases) {
        std::string described;
        for (const auto& [name, value] : c.env) described += name + "=" + value + " ";
        const std::uint16_t langid = langid_from_environment(reader_of(c.env));
        EXPECT_EQ(language_code(language_for_langid(langid)), c.expected_code) << described;
    }
}

TEST(LanguageForLangid, MapsWindowsLanguageIdentifiersToTheSixLanguages) {
    struct Case {
        std::uint16_t langid;
        UiLanguage expected;
    };
    const Case cases[] = {
        {0x0409, UiLanguage::English},
        {0x0809, UiLanguage::English},             // English (United Kingdom)
        {0x040C, UiLanguage::English},             // French
        {0x0416, UiLanguage::English},             // Portuguese (Brazil)
        {0x0404, UiLanguage::TraditionalChinese},  // Taiwan
        {0x0C04, UiLanguage::TraditionalChinese},  // Hong Kong
        {0x1404, UiLanguage::TraditionalChinese},  // Macao
        {0x7C04, UiLanguage::TraditionalChinese},  // traditional neutral
        {0x0804, UiLanguage::SimplifiedChinese},   // PRC
        {0x1004, UiLanguage::SimplifiedChinese},   // Singapore
        {0x0004, UiLanguage::SimplifiedChinese},   // simplified neutral
        {0x0C0A, UiLanguage::Spanish},
        {0x080A, UiLanguage::Spanish},  // Mexico
        {0x0411, UiLanguage::Japanese},
        {0x0412, UiLanguage::Korean},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(language_for_langid(c.langid), c.expected) << std::hex << c.langid;
    }
}

TEST(LanguageIndex, NamesTheColumnOfExactlyTheSixCodes) {
    const std::pair<std::string_view, std::size_t> cases[] = {
        {"en", 0}, {"zh", 1}, {"zh-TW", 2}, {"ja", 3}, {"ko", 4}, {"es", 5},
        {"auto", 0}, {"", 0}, {"zh-tw", 0}, {"ZH", 0}, {"zh_TW", 0}, {"es ", 0}, {"fr", 0},
    };
    for (const auto& [code, column] : cases) EXPECT_EQ(language_index(code), column) << code;
}

TEST_F(UiLanguageState, OverrideWinsOverTheSystemLanguage) {
    set_system_ui_langid(0x0404);
    const struct {
        std::string_view code;
        std::uint8_t override_value;
        std::uint16_t langid;
    } cases[] = {
        {"en", 1, 0x0409}, {"zh", 2, 0x0804}, {"zh-TW", 3, 0x0404},
        {"ja", 4, 0x0411}, {"ko", 5, 0x0412}, {"es", 6, 0x0C0A},
    };
    for (const auto& c : cases) {
        set_ui_language(c.code);
        EXPECT_EQ(ui_language_override(), c.override_value) << c.code;
        EXPECT_EQ(ui_langid(), c.langid) << c.code;
        EXPECT_EQ(language_code(ui_language()), c.code);
    }
}

TEST_F(UiLanguageState, UnknownCodesFollowTheSystemLikeAuto) {
    set_system_ui_langid(0x0C04);  // Chinese (Hong Kong)
    for (const std::string_view code : {"auto", "", "zh-tw", "EN", "fr", "zh_TW", " ja"}) {
        set_ui_language("ja");
        set_ui_language(code);
        EXPECT_EQ(ui_language_override(), 0) << code;
        EXPECT_EQ(ui_langid(), 0x0C04) << code;
        EXPECT_EQ(ui_language(), UiLanguage::TraditionalChinese) << code;
    }
}

TEST_F(UiLanguageState, AutoFollowsAChangedSystemLanguage) {
    set_ui_language("auto");
    set_system_ui_langid(0x0409);
    EXPECT_EQ(ui_language(), UiLanguage::English);
    set_system_ui_langid(0x1004);
    EXPECT_EQ(ui_language(), UiLanguage::SimplifiedChinese);
}

}  // namespace
}  // namespace zephlin
