#pragma once
// The cat's name: the rules a name must pass (it leaves the machine with the leaderboard, so no
// links, no addresses, no offensive words), the name window's commands and the message the cat
// announces its name with.
//
// Letters and digits are Unicode general categories L and N as the linked ICU knows them.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace zephlin {

class ProgramHandle;
struct Settings;

// The name after NFKC, trimming and collapsing runs of spaces, or nothing when it breaks a rule.
std::optional<std::string> normalize_cat_name(std::string_view raw);

bool is_letter(char32_t c);
bool is_letter_or_digit(char32_t c);
// 1 to 3 ASCII digits.
bool is_short_digit_group(std::string_view text);

struct RenameTexts {
    std::string_view rename_label;    // the settings page's "Rename your cat…"
    std::string_view named_template;  // "My name is {name}!"
};
// The texts of a UI language code; English for a code not listed.
RenameTexts rename_texts_for(std::string_view code);
RenameTexts rename_texts();  // the language in force

// "My name is {name}!" in the language in force, the name put in as plain text.
std::string cat_named_message(std::string_view name);

// Whether the program runs from a temporary or download folder (launch at login would break
// once the user cleans it up). `program` is the running program's path, `env` the environment.
bool is_temporary_install_location(const std::optional<std::string>& program,
                                   const std::function<std::optional<std::string>(const char*)>& env);
bool is_temporary_install_location();

// The name window's view: {"lang","name","offer_autostart","renaming","warn_autostart"}.
Json cat_name_view(const Settings& settings, std::string_view lang, bool warn_autostart);

// Registers cat_name_config, set_cat_name and open_cat_name.
namespace commands {
class Dispatcher;
}
void register_cat_name_commands(commands::Dispatcher& dispatcher, ProgramHandle& app);

}  // namespace zephlin
