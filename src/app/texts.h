#pragma once

// The compiled-in text tables of the six interface languages. Every native text
// the user sees comes from here; the tables are constant, only the language in
// force (app/ui_language.h) changes at run time, and every text is looked up
// again each time it is built.
//
// Texts may hold the placeholders "{n}" (a number), "{tier}" (an aura tier
// name), "{v}" (a version) and "{total}" (a count); callers fill them by plain
// text substitution (fill_placeholder).

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "app/ui_language.h"

namespace zephlin {

// Tray, menu and dialog texts of one language. `on_suffix` and `off_suffix` are
// appended directly to a label (they begin with a blank where the language
// wants one).
struct NativeTexts {
    // Tray and menu labels.
    std::string_view switch_cat;
    std::string_view cat_size;
    std::string_view size_large;
    std::string_view size_medium;
    std::string_view size_small;
    std::string_view size_xs;
    std::string_view keycap_labels;
    std::string_view click_through;
    std::string_view on_suffix;
    std::string_view off_suffix;
    std::string_view back_to_corner;
    std::string_view launch_at_login;
    std::string_view quit;
    std::string_view tray_tooltip;
    std::string_view check_updates;
    std::string_view auto_update;
    std::string_view hide_and_seek;
    std::string_view call_cat_back;
    // Built-in coats in menu order (preset numbers 0, 1, 3, 4, 5, 6).
    std::string_view preset_soot;
    std::string_view preset_marmalade;
    std::string_view preset_calico;
    std::string_view preset_blue;
    std::string_view preset_tabby;
    std::string_view preset_golden;
    // Referral and aura bubbles; aura_tier_1..4 fill "{tier}".
    std::string_view referral_celebrate;
    std::string_view aura_upgraded;
    std::string_view referral_nudge;
    std::string_view aura_tier_1;
    std::string_view aura_tier_2;
    std::string_view aura_tier_3;
    std::string_view aura_tier_4;
    // Update dialogs and the second-instance message.
    std::string_view update_caption;
    std::string_view update_ready;
    std::string_view update_latest;
    std::string_view update_failed;
    std::string_view update_replace_failed;
    std::string_view already_running;
};
inline constexpr std::size_t kNativeTextFieldCount = 37;

// The language code that pages and payloads receive as "lang", and a few texts
// of the stats menu, the full-screen option, break reminders and the farewell.
struct UiTexts {
    std::string_view code;
    std::string_view stats_menu;
    std::string_view hide_fullscreen;
    std::string_view break_reminders;
    std::string_view off;
    std::string_view minutes_template;
    std::string_view break_message;
    std::string_view farewell;
};
inline constexpr std::size_t kUiTextFieldCount = 8;

// One keyed row of the settings-page text table, texts in column order
// (en, zh, zh-TW, ja, ko, es).
struct TextRow {
    std::string_view key;
    std::array<std::string_view, kUiLanguageCount> texts;
};
inline constexpr std::size_t kTextTableSize = 106;
using TextTable = std::array<TextRow, kTextTableSize>;

// The records of the language in force.
const NativeTexts& native_texts();
const UiTexts& ui_texts();

// The records of a given language.
const NativeTexts& native_texts_for(UiLanguage language);
const UiTexts& ui_texts_for(UiLanguage language);

// The whole keyed table, rows in table order (the settings view sends one
// column of it).
const TextTable& text_table();

// The row's text in a column (language_index); empty for an unknown key.
std::string_view text_in_column(std::string_view key, std::size_t column);

// The row's text in the language in force (the column of ui_texts().code);
// empty for an unknown key.
std::string_view localized_text(std::string_view key);

// The "settings" row in the column of a language code; "Settings" without one.
std::string_view settings_title_text(std::string_view code);

// `text` with every occurrence of `placeholder` replaced by `value`.
std::string fill_placeholder(std::string_view text, std::string_view placeholder, std::string_view value);

}  // namespace zephlin
