#include "app/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/ui_language_state.h"

namespace zephlin {
namespace {

constexpr UiLanguage kLanguages[] = {
    UiLanguage::English, UiLanguage::SimplifiedChinese, UiLanguage::TraditionalChinese,
    UiLanguage::Japanese, UiLanguage::Korean, UiLanguage::Spanish,
};

constexpr std::string_view NativeTexts::*kNativeFields[] = {
    &NativeTexts::switch_cat, &NativeTexts::cat_size, &NativeTexts::size_large, &NativeTexts::size_medium,
    &NativeTexts::size_small, &NativeTexts::size_xs, &NativeTexts::keycap_labels, &NativeTexts::click_through,
    &NativeTexts::on_suffix, &NativeTexts::off_suffix, &NativeTexts::back_to_corner,
    &NativeTexts::launch_at_login, &NativeTexts::quit, &NativeTexts::tray_tooltip, &NativeTexts::check_updates,
    &NativeTexts::auto_update, &NativeTexts::hide_and_seek, &NativeTexts::call_cat_back,
    &NativeTexts::preset_soot, &NativeTexts::preset_marmalade, &NativeTexts::preset_calico,
    &NativeTexts::preset_blue, &NativeTexts::preset_tabby, &NativeTexts::preset_golden,
    &NativeTexts::referral_celebrate, &NativeTexts::aura_upgraded, &NativeTexts::referral_nudge,
    &NativeTexts::aura_tier_1, &NativeTexts::aura_tier_2, &NativeTexts::aura_tier_3, &NativeTexts::aura_tier_4,
    &NativeTexts::update_caption, &NativeTexts::update_ready, &NativeTexts::update_latest,
    &NativeTexts::update_failed, &NativeTexts::update_replace_failed, &NativeTexts::already_running,
};
static_assert(std::size(kNativeFields) == kNativeTextFieldCount);
static_assert(sizeof(NativeTexts) == kNativeTextFieldCount * sizeof(std::string_view),
              "a new NativeTexts field must be added to kNativeFields");

constexpr std::string_view UiTexts::*kUiFields[] = {
    &UiTexts::code, &UiTexts::stats_menu, &UiTexts::hide_fullscreen, &UiTexts::break_reminders,
    &UiTexts::off, &UiTexts::minutes_template, &UiTexts::break_message, &UiTexts::farewell,
};
static_assert(std::size(kUiFields) == kUiTextFieldCount);
static_assert(sizeof(UiTexts) == kUiTextFieldCount * sizeof(std::string_view),
              "a new UiTexts field must be added to kUiFields");

// The placeholders of a text, in order; anything in braces counts, so a
// misspelt placeholder shows up as a difference.
std::vector<std::string> placeholders(std::string_view text) {
    static const std::regex braces(R"(\{[^{}]*\})");
    std::vector<std::string> found;
    const std::string s(text);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), braces); it != std::sregex_iterator(); ++it) {
        found.push_back(it->str());
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool only_known_placeholders(std::string_view text) {
    static const std::set<std::string> known = {"{n}", "{tier}", "{v}", "{total}"};
    const auto found = placeholders(text);
    return std::all_of(found.begin(), found.end(), [](const std::string& p) { return known.contains(p); });
}

// Checks one text family: no language leaves it empty, every language uses the
// English text's placeholders and no unknown one.
void expect_sound_family(std::string_view what, const std::array<std::string_view, kUiLanguageCount>& texts) {
    const auto english = placeholders(texts[0]);
    for (std::size_t column = 0; column < texts.size(); ++column) {
        const auto code = language_code(UiLanguage(column));
        EXPECT_FALSE(texts[column].empty()) << what << " in " << code;
        EXPECT_EQ(placeholders(texts[column]), english) << what << " in " << code << ": " << texts[column];
        EXPECT_TRUE(only_known_placeholders(texts[column])) << what << " in " << code << ": " << texts[column];
    }
}

TEST(TextTables, NativeAndUiRecordsAreCompleteWithMatchingPlaceholders) {
    for (std::size_t f = 0; f < std::size(kNativeFields); ++f) {
        std::array<std::string_view, kUiLanguageCount> texts;
        for (const UiLanguage language : kLanguages) {
            texts[std::size_t(language)] = native_texts_for(language).*kNativeFields[f];
        }
        expect_sound_family("NativeTexts field " + std::to_string(f), texts);
    }
    for (std::size_t f = 0; f < std::size(kUiFields); ++f) {
        std::array<std::string_view, kUiLanguageCount> texts;
        for (const UiLanguage language : kLanguages) texts[std::size_t(language)] = ui_texts_for(language).*kUiFields[f];
        expect_sound_family("UiTexts field " + std::to_string(f), texts);
    }
}

TEST(TextTables, KeyedTableHas106UniqueKeysFromManualPauseToPrivacyBody) {
    const TextTable& table = text_table();
    ASSERT_EQ(table.size(), 106u);
    EXPECT_EQ(table.front().key, "manualPause");
    EXPECT_EQ(table.back().key, "privacyBody");
    std::set<std::string_view> keys;
    for (const TextRow& row : table) {
        EXPECT_TRUE(keys.insert(row.key).second) << "repeated key " << row.key;
        expect_sound_family(row.key, row.texts);
    }
}

TEST(TextTables, PlaceholderRowsKeepTheirPlaceholders) {
    const std::pair<std::string_view, std::vector<std::string>> rows[] = {
        {"mysteryBoxNext", {"{n}"}},
        {"mysteryBoxOpen", {"{n}"}},
        {"mysteryBoxLeft", {"{n}"}},
        {"mysteryBoxGalleryCount", {"{n}", "{total}"}},
        {"mysteryBoxSpinAgain", {"{n}"}},
        {"mysteryBoxStardust", {"{n}"}},
        {"mysteryBoxBonusStardust", {"{n}"}},
        {"mysteryBoxStardustGainBadge", {"{n}"}},
    };
    for (const auto& [key, expected] : rows) {
        for (std::size_t column = 0; column < kUiLanguageCount; ++column) {
            EXPECT_EQ(placeholders(text_in_column(key, column)), expected) << key << " column " << column;
        }
    }
}

TEST(TextTables, GivenTextsAreKeptByteForByte) {
    const NativeTexts& en = native_texts_for(UiLanguage::English);
    EXPECT_EQ(en.on_suffix, " (on)");
    EXPECT_EQ(en.update_ready,
              "Zephlin {v} has been downloaded.\n\nRestart Zephlin now to finish updating? Your settings are kept.");
    EXPECT_EQ(en.referral_nudge, "I\u2019d love a companion! Click to invite friends.");
    EXPECT_EQ(en.already_running,
              "Zephlin is already running. Look for the cat in the corner of your screen or in the taskbar tray.\n\n"
              "To open a different copy, right-click the cat in the tray, choose \"Quit Zephlin\", then open it again.");
    EXPECT_EQ(native_texts_for(UiLanguage::Japanese).on_suffix, "（オン）");
    EXPECT_EQ(native_texts_for(UiLanguage::Korean).off_suffix, " (꺼짐)");
    EXPECT_EQ(native_texts_for(UiLanguage::Korean).aura_upgraded, "오라 업그레이드! ‘{tier}’ 획득 ✨");
    EXPECT_EQ(native_texts_for(UiLanguage::TraditionalChinese).quit, "結束 Zephlin");
    EXPECT_EQ(native_texts_for(UiLanguage::SimplifiedChinese).aura_tier_4, "全息棱彩 · 流光溢彩");
    EXPECT_EQ(native_texts_for(UiLanguage::Spanish).already_running,
              "Zephlin ya está abierto. Busca al gato en la esquina de la pantalla o en la bandeja de la barra de "
              "tareas.\n\nPara abrir otra copia, haz clic derecho en el gato de la bandeja, elige \"Salir de "
              "Zephlin\" y vuelve a abrirlo.");

    EXPECT_EQ(ui_texts_for(UiLanguage::English).stats_menu, "My stats\u2026");
    EXPECT_EQ(ui_texts_for(UiLanguage::SimplifiedChinese).farewell, "下班啦~");
    EXPECT_EQ(ui_texts_for(UiLanguage::Korean).minutes_template, "{n}분");
    EXPECT_EQ(ui_texts_for(UiLanguage::Spanish).farewell, "¡A descansar~!");

    EXPECT_EQ(text_in_column("invalidName", 0),
              "Use 1\u201320 characters: letters, numbers, spaces, or _ . - (no links).");
    EXPECT_EQ(text_in_column("fishConnected", 0), "🐟 Brellwyn connected");
    EXPECT_EQ(text_in_column("reminderTip", 1), "离开电脑或全屏看视频、玩游戏时自动暂停计时，不会突然打断你。");
    EXPECT_EQ(text_in_column("autoPauseActive", 0), "Game escort is active. Monitoring resumes after the game exits.");
}

TEST(TextTables, EachRecordCarriesItsOwnLanguageCode) {
    for (const UiLanguage language : kLanguages) {
        EXPECT_EQ(ui_texts_for(language).code, language_code(language));
        EXPECT_EQ(language_index(ui_texts_for(language).code), std::size_t(language));
    }
}

TEST(TextLookup, UnknownKeysAndColumnsGiveTheEmptyText) {
    EXPECT_EQ(text_in_column("noSuchKey", 0), "");
    EXPECT_EQ(text_in_column("ManualPause", 0), "");  // keys are case-sensitive
    EXPECT_EQ(text_in_column("settings ", 0), "");
    EXPECT_EQ(text_in_column("settings", kUiLanguageCount), "");
    EXPECT_EQ(localized_text(""), "");
}

TEST(TextLookup, SettingsTitleFollowsTheGivenCode) {
    EXPECT_EQ(settings_title_text("en"), "Settings");
    EXPECT_EQ(settings_title_text("zh"), "设置");
    EXPECT_EQ(settings_title_text("zh-TW"), "設定");
    EXPECT_EQ(settings_title_text("ko"), "설정");
    EXPECT_EQ(settings_title_text("zh-tw"), "Settings");
    EXPECT_EQ(settings_title_text("auto"), "Settings");
}

// The lookups of the language in force, with the process-wide state restored.
using TextsInForce = testing::UiLanguageState;

TEST_F(TextsInForce, OverridePicksEveryTableOfThatLanguage) {
    set_system_ui_langid(0x0409);
    for (const UiLanguage language : kLanguages) {
        const std::string_view code = language_code(language);
        set_ui_language(code);
        EXPECT_EQ(ui_texts().code, code);
        EXPECT_EQ(&ui_texts(), &ui_texts_for(language)) << code;
        EXPECT_EQ(&native_texts(), &native_texts_for(language)) << code;
        EXPECT_EQ(localized_text("hideCat"), text_in_column("hideCat", std::size_t(language))) << code;
    }
    set_ui_language("zh");
    EXPECT_EQ(localized_text("manualPause"), "暂停监听并隐藏（防反作弊）");
    EXPECT_EQ(localized_text("noSuchKey"), "");
}

TEST_F(TextsInForce, AutoUsesTheSystemLanguage) {
    set_ui_language("auto");
    const std::pair<std::uint16_t, std::string_view> cases[] = {
        {0x0409, "en"}, {0x0404, "zh-TW"}, {0x0C04, "zh-TW"}, {0x1404, "zh-TW"}, {0x7C04, "zh-TW"},
        {0x0804, "zh"}, {0x1004, "zh"}, {0x080A, "es"}, {0x040C, "en"},
    };
    for (const auto& [langid, code] : cases) {
        set_system_ui_langid(langid);
        EXPECT_EQ(ui_texts().code, code) << std::hex << langid;
        EXPECT_EQ(native_texts().quit, native_texts_for(language_for_langid(langid)).quit) << std::hex << langid;
    }
}

TEST(FillPlaceholder, ReplacesEveryOccurrenceAsPlainText) {
    EXPECT_EQ(fill_placeholder("{n} min", "{n}", "30"), "30 min");
    EXPECT_EQ(fill_placeholder("{n}/{n}", "{n}", "{total}"), "{total}/{total}");
    EXPECT_EQ(fill_placeholder("no placeholder", "{n}", "5"), "no placeholder");
    EXPECT_EQ(fill_placeholder("Collection {n}/{total}", "{total}", "35"), "Collection {n}/35");
}

}  // namespace
}  // namespace zephlin
