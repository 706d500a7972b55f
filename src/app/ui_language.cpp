#include "app/ui_language.h"

#include <array>
#include <atomic>
#include <cstdlib>

#include "base/ascii.h"

namespace zephlin {
namespace {

// Override byte: 0 = follow the system, 1..6 = column + 1.
std::atomic<std::uint8_t> g_override{0};

// System identifier; kNotDetected until the environment was read or a value set.
constexpr std::uint32_t kNotDetected = 0xFFFF'FFFF;
std::atomic<std::uint32_t> g_system_langid{kNotDetected};

constexpr std::array<std::string_view, kUiLanguageCount> kCodes = {"en", "zh", "zh-TW", "ja", "ko", "es"};
constexpr std::array<std::uint16_t, kUiLanguageCount> kLangIds = {
    kLangIdEnglish, kLangIdSimplifiedChinese, kLangIdTraditionalChinese,
    kLangIdJapanese, kLangIdKorean, kLangIdSpanish,
};

// Chinese identifiers beyond the six above that the locale names can reach.
constexpr std::uint16_t kLangIdChineseHongKong = 0x0C04;
constexpr std::uint16_t kLangIdChineseMacao = 0x1404;
constexpr std::uint16_t kLangIdChineseSingapore = 0x1004;
constexpr std::uint16_t kLangIdChineseTraditionalNeutral = 0x7C04;

// A locale name such as "zh_TW.UTF-8", "zh_Hant_HK", "ja_JP@euro" or "zh-Hant"
// as a language identifier; nullopt for an empty name and for "C" / "POSIX".
std::optional<std::uint16_t> langid_from_locale_name(std::string_view name) {
    const auto end = name.find_first_of(".@");
    const std::string_view base = name.substr(0, end);
    if (base.empty() || base == "C" || base == "POSIX") return std::nullopt;

    // Split into the language and the script / region parts.
    std::string_view language;
    bool traditional_script = false;
    std::optional<std::uint16_t> chinese_region;
    bool singapore = false;
    std::size_t pos = 0;
    for (bool first = true; pos <= base.size(); first = false) {
        const auto sep = base.find_first_of("_-", pos);
        const std::string_view part = base.substr(pos, sep == std::string_view::npos ? std::string_view::npos : sep - pos);
        if (first) {
            language = part;
        } else if (ascii_iequals(part, "Hant")) {
            traditional_script = true;
        } else if (ascii_iequals(part, "TW")) {
            chinese_region = kLangIdTraditionalChinese;
        } else if (ascii_iequals(part, "HK")) {
            chinese_region = kLangIdChineseHongKong;
        } else if (ascii_iequals(part, "MO")) {
            chinese_region = kLangIdChineseMacao;
        } else if (ascii_iequals(part, "SG")) {
            singapore = true;
        }
        if (sep == std::string_view::npos) break;
        pos = sep + 1;
    }

    if (ascii_iequals(language, "zh")) {
        if (chinese_region) return *chinese_region;
        if (traditional_script) return kLangIdChineseTraditionalNeutral;
        return singapore ? kLangIdChineseSingapore : kLangIdSimplifiedChinese;
    }
    if (ascii_iequals(language, "ja")) return kLangIdJapanese;
    if (ascii_iequals(language, "ko")) return kLangIdKorean;
    if (ascii_iequals(language, "es")) return kLangIdSpanish;
    return kLangIdEnglish;
}

}  // namespace

void set_ui_language(std::string_view code) {
    std::uint8_t value = 0;
    for (std::size_t i = 0; i < kCodes.size(); ++i) {
        if (code == kCodes[i]) value = std::uint8_t(i + 1);
    }
    g_override.store(value, std::memory_order_relaxed);
}

std::uint8_t ui_language_override() { return g_override.load(std::memory_order_relaxed); }

std::uint16_t ui_langid() {
    const std::uint8_t override_value = ui_language_override();
    if (override_value >= 1 && override_value <= kLangIds.size()) return kLangIds[override_value - 1];
    return system_ui_langid();
}

UiLanguage ui_language() { return language_for_langid(ui_langid()); }

UiLanguage language_for_langid(std::uint16_t langid) {
    switch (langid & 0x3FF) {
        case 0x04:
            switch (langid) {
                case kLangIdTraditionalChinese:
                case kLangIdChineseHongKong:
                case kLangIdChineseMacao:
                case kLangIdChineseTraditionalNeutral:
                    return UiLanguage::TraditionalChinese;
                default:
                    return UiLanguage::SimplifiedChinese;
            }
        case 0x0A: return UiLanguage::Spanish;
        case 0x11: return UiLanguage::Japanese;
        case 0x12: return UiLanguage::Korean;
        default: return UiLanguage::English;
    }
}

std::size_t language_index(std::string_view code) {
    for (std::size_t i = 1; i < kCodes.size(); ++i) {
        if (code == kCodes[i]) return i;
    }
    return 0;
}

std::string_view language_code(UiLanguage language) { return kCodes[std::size_t(language)]; }

EnvironmentReader process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

std::uint16_t langid_from_environment(const EnvironmentReader& env) {
    if (const auto list = env("LANGUAGE")) {
        const std::string_view first = std::string_view(*list).substr(0, list->find(':'));
        if (const auto langid = langid_from_locale_name(first)) return *langid;
    }
    for (const std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const auto value = env(name);
        if (!value) continue;
        if (const auto langid = langid_from_locale_name(*value)) return *langid;
    }
    return kLangIdEnglish;
}

std::uint16_t system_ui_langid() {
    std::uint32_t value = g_system_langid.load(std::memory_order_acquire);
    if (value == kNotDetected) {
        // Two first readers may both detect; they find the same answer.
        value = langid_from_environment(process_environment());
        std::uint32_t expected = kNotDetected;
        if (!g_system_langid.compare_exchange_strong(expected, value, std::memory_order_acq_rel)) value = expected;
    }
    return std::uint16_t(value);
}

void set_system_ui_langid(std::uint16_t langid) { g_system_langid.store(langid, std::memory_order_release); }

}  // namespace zephlin
