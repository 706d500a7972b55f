#include "app/autostart.h"

#include <cstdlib>
#include <map>


#include "base/atomic_file.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "update/update_program.h"

namespace zephlin {
namespace {

constexpr std::string_view kEntryFileName = "zephlin.desktop";

// The file level of a desktop entry string: \s \n \t \r \\ are escapes.
std::string escape_string_value(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::optional<std::string> unescape_string_value(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        if (++i == value.size()) return std::nullopt;
        switch (value[i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default: return std::nullopt;
        }
    }
    return out;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The keys of the [Desktop Entry] group, or nothing when the file is not a
// well-formed desktop entry.
std::optional<std::map<std::string, std::string, std::less<>>> parse_entry(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    std::map<std::string, std::string, std::less<>> keys;
    bool seen_group = false;
    bool in_main_group = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (trim_blanks(line).empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']') return std::nullopt;
            std::string_view group = line.substr(1, line.size() - 2);
            if (!seen_group && group != "Desktop Entry") return std::nullopt;
            seen_group = true;
            in_main_group = group == "Desktop Entry";
            continue;
        }
        std::size_t eq = line.find('=');
        if (!seen_group || eq == std::string_view::npos) return std::nullopt;
        std::string key(trim_blanks(line.substr(0, eq)));
        if (key.empty()) return std::nullopt;
        if (!in_main_group) continue;
        if (!keys.emplace(key, std::string(trim_blanks(line.substr(eq + 1)))).second) return std::nullopt;
    }
    if (!seen_group) return std::nullopt;
    return keys;
}

}  // namespace

std::filesystem::path autostart_entry_path() {
    std::filesystem::path config = xdg_config_folder();
    if (config.empty()) return {};
    return config / "autostart" / kEntryFileName;
}

std::optional<std::filesystem::path> running_program_file() {
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || program.empty()) return std::nullopt;
    return program;
}

std::string desktop_exec_for(const std::filesystem::path& program) {
    std::string out = "\"";
    for (char c : program.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

std::optional<std::vector<std::string>> split_desktop_exec(std::string_view exec) {
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ') {
            ++i;
            continue;
        }
        std::string arg;
        if (exec[i] == '"') {
            ++i;
            bool closed = false;
            while (i < exec.size()) {
                char c = exec[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\') {
                    if (i == exec.size()) return std::nullopt;
                    char next = exec[i++];
                    if (next != '"' && next != '`' && next != '$' && next != '\\') return std::nullopt;
                    c = next;
                } else if (c == '%') {
                    if (i == exec.size() || exec[i] != '%') return std::nullopt;  // a field code, not a path
                    ++i;
                }
                arg += c;
            }
            if (!closed || (i < exec.size() && exec[i] != ' ')) return std::nullopt;
        } else {
            while (i < exec.size() && exec[i] != ' ') {
                char c = exec[i++];
                if (c == '"' || c == '\\' || c == '`' || c == '$') return std::nullopt;  // reserved unquoted
                arg += c;
            }
        }
        args.push_back(std::move(arg));
    }
    if (args.empty()) return std::nullopt;
    return args;
}

std::string autostart_entry_text(const std::filesystem::path& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Zephlin\n"
           "Exec=" +
           escape_string_value(desktop_exec_for(program)) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::string> read_autostart_entry(const std::filesystem::path& entry) {
    auto text = read_file(entry);
    if (!text) return std::nullopt;
    auto keys = parse_entry(*text);
    if (!keys) return std::nullopt;
    auto type = keys->find("Type");
    auto exec = keys->find("Exec");
    if (type == keys->end() || type->second != "Application" || exec == keys->end()) return std::nullopt;
    // Entries the desktop skips.
    if (auto hidden = keys->find("Hidden"); hidden != keys->end() && hidden->second == "true") return std::nullopt;
    if (auto on = keys->find("X-GNOME-Autostart-enabled"); on != keys->end() && on->second == "false")
        return std::nullopt;
    auto value = unescape_string_value(exec->second);
    if (!value || !split_desktop_exec(*value)) return std::nullopt;
    return value;
}

void set_autostart_entry(const std::filesystem::path& entry, const std::filesystem::path& program, bool enable) {
    std::optional<std::string> current = read_autostart_entry(entry);
    if (enable) {
        if (current == desktop_exec_for(program)) return;
        std::error_code ec;
        std::filesystem::create_directories(entry.parent_path(), ec);
        (void)write_file_atomic(entry, autostart_entry_text(program));
    } else {
        if (!current) return;  // only a usable entry is ours to remove
        std::error_code ec;
        std::filesystem::remove(entry, ec);
    }
}

std::optional<std::string> read_autostart() {
    std::filesystem::path entry = autostart_entry_path();
    if (entry.empty()) return std::nullopt;
    return read_autostart_entry(entry);
}

bool autostart_enabled() { return read_autostart().has_value(); }

void set_autostart(bool enable) {
    std::filesystem::path entry = autostart_entry_path();
    std::optional<std::filesystem::path> program = running_program_file();
    if (entry.empty() || !program) return;
    set_autostart_entry(entry, *program, enable);
}

bool is_packaged_app() { return update::install_is_read_only(); }

}  // namespace zephlin
