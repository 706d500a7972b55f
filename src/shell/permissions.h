#pragma once
// Which window may call which command: the compiled capability sets, resolved into one table
// from command name to its grants, plus the run-time grant of the workshop commands.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/glob.h"

namespace zephlin::shell {

// Names of the shell's own operations that pages call through the page interface.
inline constexpr std::string_view kOpListen = "shell:event|listen";
inline constexpr std::string_view kOpUnlisten = "shell:event|unlisten";
inline constexpr std::string_view kOpEmit = "shell:event|emit";
inline constexpr std::string_view kOpEmitTo = "shell:event|emit_to";
inline constexpr std::string_view kOpStartDragging = "shell:window|start_dragging";
inline constexpr std::string_view kOpCloseWindow = "shell:window|close";

inline bool is_shell_operation(std::string_view name) { return name.starts_with("shell:"); }

struct CommandGrant {
    // Only the program's own pages are ever admitted; there is no grant for other origins.
    bool local_pages_only = true;
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webviews;  // always empty: a webview's label is its window's
    bool operator==(const CommandGrant&) const = default;
};

// The "allow-"/"deny-" identifiers the program declares for each of its commands.
struct CommandManifest {
    struct Entry {
        std::string command;
        std::string allow;
        std::string deny;
    };
    std::vector<Entry> entries;  // ascending by command name
};

struct CapabilitySet {
    std::string name;
    std::vector<std::string> windows;
    std::vector<std::string> commands;    // the program's commands
    std::vector<std::string> operations;  // the shell's own operations
};

class PermissionTable {
public:
    void add(const std::string& command, CommandGrant grant) { grants_[command].push_back(std::move(grant)); }
    void replace(const std::string& command, CommandGrant grant) { grants_[command] = {std::move(grant)}; }

    // True when a grant admits `command` for the window `label` on a page of ours.
    bool allows(std::string_view command, std::string_view label, bool local_page) const;

    const std::vector<CommandGrant>* grants(std::string_view command) const;
    size_t size() const { return grants_.size(); }
    const std::map<std::string, std::vector<CommandGrant>, std::less<>>& entries() const { return grants_; }

private:
    std::map<std::string, std::vector<CommandGrant>, std::less<>> grants_;
};

// The five compiled capability sets, in declaration order.
const std::vector<CapabilitySet>& capability_sets();
CommandManifest build_command_manifest();
PermissionTable build_permission_table();

// The nine workshop commands, granted to every window at start.
const std::vector<std::string>& workshop_commands();
void add_workshop_grant(PermissionTable& table);

}  // namespace zephlin::shell
