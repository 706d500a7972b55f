#pragma once
// "Launch at login" as an XDG autostart entry: while
// <config>/autostart/zephlin.desktop exists (config: $XDG_CONFIG_HOME when
// absolute, else ~/.config), the desktop starts the program at login. The
// entry's Exec line is the quoted path of the running program. An entry that
// does not parse, or that the desktop would skip (Hidden=true), counts as
// absent.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephlin {

// The entry's file; empty when no config folder can be found.
std::filesystem::path autostart_entry_path();
// The running program's file (/proc/self/exe); nothing when unknown.
std::optional<std::filesystem::path> running_program_file();

// The Exec value of the current entry, or nothing when there is no usable
// entry.
std::optional<std::string> read_autostart();
bool autostart_enabled();
// Makes the entry agree with `enable`: writes it only when its Exec differs
// from the running program's, deletes it only when one is there. Errors are
// ignored; the menus show the real state next time they read it.
void set_autostart(bool enable);
// Whether the program runs from an installed app package, which hides
// features that do not apply there: on Linux, an install in a folder the
// user cannot write (a system folder), which its installer keeps current.
bool is_packaged_app();

// The same against an explicit entry file and program (for tests).
std::optional<std::string> read_autostart_entry(const std::filesystem::path& entry);
void set_autostart_entry(const std::filesystem::path& entry, const std::filesystem::path& program, bool enable);

// The Exec value that starts `program`: the path in double quotes, with ",
// `, $ and \ escaped by a backslash and % doubled.
std::string desktop_exec_for(const std::filesystem::path& program);
// The arguments of an Exec value (quotes and escapes removed); nothing when
// the value is malformed.
std::optional<std::vector<std::string>> split_desktop_exec(std::string_view exec);
// The whole entry file for `program`.
std::string autostart_entry_text(const std::filesystem::path& program);

}  // namespace zephlin
