#pragma once

// Which of the six interface languages is in force: the user's choice (the
// "language" setting) when it names one, else the system's UI language.
//
// The choice is one process-wide byte, written on the main thread and read from
// any thread without a lock; a reader sees either the old or the new language.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zephlin {

// The six languages, in text-table column order.
enum class UiLanguage : std::uint8_t {
    English = 0,
    SimplifiedChinese = 1,
    TraditionalChinese = 2,
    Japanese = 3,
    Korean = 4,
    Spanish = 5,
};
inline constexpr std::size_t kUiLanguageCount = 6;

// Windows language identifiers standing for the six languages, in column order.
inline constexpr std::uint16_t kLangIdEnglish = 0x0409;
inline constexpr std::uint16_t kLangIdSimplifiedChinese = 0x0804;
inline constexpr std::uint16_t kLangIdTraditionalChinese = 0x0404;
inline constexpr std::uint16_t kLangIdJapanese = 0x0411;
inline constexpr std::uint16_t kLangIdKorean = 0x0412;
inline constexpr std::uint16_t kLangIdSpanish = 0x0C0A;

// Sets the override from a language code: "en" 1, "zh" 2, "zh-TW" 3, "ja" 4,
// "ko" 5, "es" 6; any other text ("auto" included) 0 = follow the system.
void set_ui_language(std::string_view code);

// The override byte: 0 follows the system, 1..6 name a language.
std::uint8_t ui_language_override();

// The language identifier in force: the override's, else the system's.
std::uint16_t ui_langid();

// The language whose records are in force (ui_langid() mapped by language_for_langid).
UiLanguage ui_language();

// Maps a Windows language identifier to one of the six languages: Chinese is
// traditional for 0x0404, 0x0C04, 0x1404 and 0x7C04 and simplified otherwise;
// primary languages 0x0A, 0x11 and 0x12 are Spanish, Japanese and Korean;
// everything else is English.
UiLanguage language_for_langid(std::uint16_t langid);

// Column of a language code: "zh" 1, "zh-TW" 2, "ja" 3, "ko" 4, "es" 5,
// anything else 0 (English). Exact, case-sensitive comparison.
std::size_t language_index(std::string_view code);

// The code of a language: "en", "zh", "zh-TW", "ja", "ko" or "es".
std::string_view language_code(UiLanguage language);

// ---- System UI language -----------------------------------------------------

// Reads one environment variable: its value, or nullopt when it is unset.
using EnvironmentReader = std::function<std::optional<std::string>(std::string_view name)>;

// The real process environment.
EnvironmentReader process_environment();

// The system UI language from a POSIX locale environment: the first entry of
// LANGUAGE's colon list, else the first of LC_ALL, LC_MESSAGES and LANG that is
// set and not empty; "C" and "POSIX" count as unset. Chinese with a TW, HK or
// MO region or the Hant script is traditional, other Chinese simplified;
// Japanese, Korean and Spanish map to themselves, anything else to English.
// Answers the identifier of that language.
std::uint16_t langid_from_environment(const EnvironmentReader& env);

// The system UI language identifier: taken once from the process environment
// on first use, unless set_system_ui_langid replaced it.
std::uint16_t system_ui_langid();

// Replaces the system UI language identifier (platform start-up or tests).
void set_system_ui_langid(std::uint16_t langid);

}  // namespace zephlin
