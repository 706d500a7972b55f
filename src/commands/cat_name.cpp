#include "commands/cat_name.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "app/app_state.h"
#include "app/appearance.h"
#include "app/autostart.h"
#include "app/settings_store.h"
#include "app/setup.h"
#include "app/texts.h"
#include "commands/dispatcher.h"
#include "commands/settings_signals.h"
#include "commands/side_windows.h"
#include "commands/tray_icon.h"
#include "shell/shell.h"

namespace zephlin {

namespace {

constexpr size_t kMaxNameLength = 20;

// The characters a web page's trim() removes.
bool trimmed_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Lower-case, matched as substrings of the lower-cased name.
constexpr std::array<std::string_view, 13> kBlockedWords = {
    "fuck", "shit", "bitch", "puta", "mierda",
    "\xE3\x81\x8F\xE3\x81\x9D",  // くそ
    "\xE3\x82\xAF\xE3\x82\xBD",  // クソ
    "\xEC\x94\xA8\xEB\xB0\x9C",  // 씨발
    "\xEC\x8B\x9C\xEB\xB0\x9C",  // 시발
    "\xE6\x93\x8D\xE4\xBD\xA0",  // 操你
    "\xE5\x82\xBB\xE9\x80\xBC",  // 傻逼
    "\xE5\x82\xBB\xE5\xB1\x84",  // 傻屄
    "\xE5\xB9\xB9\xE4\xBD\xA0",  // 幹你
};

std::u32string to_u32(const icu::UnicodeString& s) {
    std::u32string out;
    out.reserve(size_t(s.length()));
    for (int32_t i = 0; i < s.length();) {
        UChar32 c = s.char32At(i);
        out.push_back(char32_t(c));
        i += U16_LENGTH(c);
    }
    return out;
}

std::string to_utf8(const std::u32string& s) {
    icu::UnicodeString u;
    for (char32_t c : s) u.append(UChar32(c));
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// A piece of the name between dots that, with what follows, reads like a web or IPv4 address.
bool looks_like_address(const std::u32string& name) {
    std::vector<std::u32string> pieces{{}};
    for (char32_t c : name) {
        if (c == U'.') pieces.emplace_back();
        else pieces.back().push_back(c);
    }
    const auto short_digits = [](const std::u32string& p) {
        return !p.empty() && p.size() <= 3 && std::all_of(p.begin(), p.end(), ascii_digit);
    };
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        const std::u32string& p = pieces[i];
        if (p.empty()) continue;
        char32_t last = p.back();
        if (!is_letter_or_digit(last) && last != U'-') continue;
        const std::u32string& next = pieces[i + 1];
        if (next.size() >= 2 && is_letter(next[0]) && is_letter(next[1])) return true;
        if (i + 3 < pieces.size() && short_digits(pieces[i + 1]) && short_digits(pieces[i + 2]) &&
            !pieces[i + 3].empty() && ascii_digit(pieces[i + 3][0]))
            return true;
    }
    return false;
}

}  // namespace

bool is_letter(char32_t c) { return (U_GET_GC_MASK(UChar32(c)) & U_GC_L_MASK) != 0; }

bool is_letter_or_digit(char32_t c) { return (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

bool is_short_digit_group(std::string_view text) {
    return !text.empty() && text.size() <= 3 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> normalize_cat_name(std::string_view raw) {
    // Broken UTF-8 becomes U+FFFD, which no rule admits.
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(raw.data(), int32_t(std::min<size_t>(raw.size(), INT32_MAX))));
    if (raw.size() > size_t(INT32_MAX)) return std::nullopt;
    if (!text.isEmpty()) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
        if (U_FAILURE(status)) return std::nullopt;
        text = nfkc->normalize(text, status);
        if (U_FAILURE(status)) return std::nullopt;
    }
    std::u32string chars = to_u32(text);

    // Trim, then collapse runs of U+0020 into one.
    size_t begin = 0, end = chars.size();
    while (begin < end && trimmed_space(chars[begin])) ++begin;
    while (end > begin && trimmed_space(chars[end - 1])) --end;
    std::u32string name;
    for (size_t i = begin; i < end; ++i) {
        if (chars[i] == U' ' && !name.empty() && name.back() == U' ') continue;
        name.push_back(chars[i]);
    }

    if (name.empty() || name.size() > kMaxNameLength) return std::nullopt;
    if (std::none_of(name.begin(), name.end(), is_letter_or_digit)) return std::nullopt;
    for (char32_t c : name)
        if (!is_letter_or_digit(c) && c != U' ' && c != U'_' && c != U'.' && c != U'-') return std::nullopt;
    if (looks_like_address(name)) return std::nullopt;

    icu::UnicodeString lower;
    for (char32_t c : name) lower.append(UChar32(c));
    lower.toLower(icu::Locale::getRoot());
    std::string lower_utf8;
    lower.toUTF8String(lower_utf8);
    for (std::string_view word : kBlockedWords)
        if (lower_utf8.find(word) != std::string::npos) return std::nullopt;
    return to_utf8(name);
}

RenameTexts rename_texts_for(std::string_view code) {
    if (code == "zh") return {"\xE7\xBB\x99\xE5\xB0\x8F\xE7\x8C\xAB\xE6\x94\xB9\xE5\x90\x8D\xE2\x80\xA6",  // 给小猫改名…
                              "\xE6\x88\x91\xE5\x8F\xAB{name}\xE5\x95\xA6\xEF\xBC\x81"};                      // 我叫{name}啦！
    if (code == "zh-TW") return {"\xE7\xB5\xA6\xE5\xB0\x8F\xE8\xB2\x93\xE6\x94\xB9\xE5\x90\x8D\xE2\x80\xA6",  // 給小貓改名…
                                 "\xE6\x88\x91\xE5\x8F\xAB{name}\xE5\x95\xA6\xEF\xBC\x81"};
    if (code == "ja")
        return {"\xE7\x8C\xAB\xE3\x81\xAE\xE5\x90\x8D\xE5\x89\x8D\xE3\x82\x92\xE5\xA4\x89\xE3\x81\x88\xE3\x82\x8B\xE2\x80\xA6",  // 猫の名前を変える…
                "\xE3\x81\xBC\xE3\x81\x8F\xE3\x81\xAE\xE5\x90\x8D\xE5\x89\x8D\xE3\x81\xAF{name}\xE3\x81\xA0\xE3\x82\x88\xEF\xBC\x81"};  // ぼくの名前は{name}だよ！
    if (code == "ko")
        return {"\xEA\xB3\xA0\xEC\x96\x91\xEC\x9D\xB4 \xEC\x9D\xB4\xEB\xA6\x84 \xEB\xB0\x94\xEA\xBE\xB8\xEA\xB8\xB0\xE2\x80\xA6",  // 고양이 이름 바꾸기…
                "\xEB\x82\xB4 \xEC\x9D\xB4\xEB\xA6\x84\xEC\x9D\x80 {name}\xEC\x95\xBC!"};  // 내 이름은 {name}야!
    if (code == "es") return {"Cambiar el nombre del gato\xE2\x80\xA6", "\xC2\xA1Me llamo {name}!"};
    return {"Rename your cat\xE2\x80\xA6", "My name is {name}!"};
}

RenameTexts rename_texts() { return rename_texts_for(ui_texts().code); }

std::string cat_named_message(std::string_view name) {
    return fill_placeholder(rename_texts().named_template, "{name}", name);
}

namespace {

std::string lower_display_path(std::string_view path) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(path.data(), int32_t(path.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool under(const std::string& path, const std::string& folder) {
    if (folder.empty()) return false;
    if (path == folder) return true;
    std::string prefix = folder == "/" ? folder : folder + "/";
    return path.starts_with(prefix);
}

}  // namespace

bool is_temporary_install_location(const std::optional<std::string>& program,
                                   const std::function<std::optional<std::string>(const char*)>& env) {
    if (!program || program->empty()) return false;
    const std::string path = lower_display_path(*program);
    // The temporary folders the environment names, then the system's own.
    for (const char* variable : {"TEMP", "TMP", "TMPDIR"}) {
        if (auto folder = env(variable); folder && !folder->empty())
            if (under(path, lower_display_path(*folder))) return true;
    }
    if (under(path, "/tmp") || under(path, "/var/tmp")) return true;
    // A downloads folder, or the unpacking folder of an archive tool.
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string_view part(path.data() + start, (slash == std::string::npos ? path.size() : slash) - start);
        if (part == "downloads" || part == "\xE4\xB8\x8B\xE8\xBD\xBD" || part == "\xE4\xB8\x8B\xE8\xBC\x89" ||
            (part.starts_with("7z") && part.ends_with(".tmp")) || part.starts_with("rar$") || part.starts_with("wzunzip"))
            return true;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return false;
}

bool is_temporary_install_location() {
    auto program = running_program_file();
    return is_temporary_install_location(program ? std::optional(program->string()) : std::nullopt,
                                         [](const char* name) -> std::optional<std::string> {
                                             const char* v = std::getenv(name);
                                             return v ? std::optional<std::string>(v) : std::nullopt;
                                         });
}

Json cat_name_view(const Settings& s, std::string_view lang, bool warn_autostart) {
    Json name = nullptr;
    if (s.catName) name = *s.catName;
    else if (s.leaderboardName) name = *s.leaderboardName;
    return Json{{"lang", std::string(lang)},
                {"name", name},
                {"offer_autostart", !s.autostart.has_value()},
                {"renaming", s.catName.has_value()},
                {"warn_autostart", warn_autostart}};
}

namespace {

commands::Answer set_cat_name(ProgramHandle& app, const commands::CommandCall& call) {
    if (call.window_label != "name" && call.window_label != "settings") return std::unexpected(commands::AnswerValue("forbidden"));
    auto name = normalize_cat_name(call.args["name"].get<std::string>());
    if (!name) return std::unexpected(commands::AnswerValue("invalid"));
    auto state = app.managed_state();
    if (!state) return std::unexpected(commands::AnswerValue("save"));

    std::optional<bool> apply_autostart;
    bool submit = false;
    AppearancePayload view;
    {
        auto live = state->shared_settings->write();
        Settings copy = clone_settings(*live);
        copy.catName = *name;
        const Json& autostart = call.args["autostart"];
        if (autostart.is_boolean() && call.window_label == "name" && !copy.autostart) {
            copy.autostart = autostart.get<bool>();
            apply_autostart = copy.autostart;
        }
        if (copy.leaderboardName && copy.leaderboardConsentBase) {
            copy.leaderboardName = *name;
            submit = true;
        } else {
            copy.leaderboardName.reset();
        }
        if (!save_settings(state->settings_path, copy)) return std::unexpected(commands::AnswerValue("save"));
        *live = std::move(copy);
        if (apply_autostart) set_autostart(*apply_autostart);
        set_tray_tooltip(app, *live);
        view = appearance_view(*live, ui_texts().code);
    }
    if (submit) state->leaderboard_submit_now.store(true);
    if (app.main_window_exists()) {
        emit_appearance(app, view);
        app.emit("cat-named", shell::Reply::to_text(Json(cat_named_message(*name))));
    }
    emit_settings_changed(app);
    // Closed once the answer has gone out, so the page's call settles first.
    if (call.window_label == "name" && call.window) app.shell().post([window = call.window] { window->close(); });
    return nullptr;
}

}  // namespace

void register_cat_name_commands(commands::Dispatcher& dispatcher, ProgramHandle& app) {
    dispatcher.register_handler("set_cat_name",
                                [&app](const commands::CommandCall& call) { return set_cat_name(app, call); });
    dispatcher.register_handler("cat_name_config", [&app](const commands::CommandCall& call) -> commands::Answer {
        auto state = app.managed_state();
        if (call.window_label != "name" || !state) return std::unexpected(commands::AnswerValue(nullptr));
        const bool warn = is_temporary_install_location();
        auto live = state->shared_settings->read();
        return cat_name_view(*live, ui_texts().code, warn);
    });
    dispatcher.register_handler("open_cat_name", [&app](const commands::CommandCall& call) -> commands::Answer {
        if (call.window_label == "stats") open_name_window_thread(app);
        return nullptr;
    });
}

}  // namespace zephlin
