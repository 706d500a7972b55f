#include "shell/permissions.h"

#include <algorithm>
#include <set>

namespace zephlin::shell {

namespace {

std::vector<CapabilitySet> make_sets() {
    const std::vector<std::string> desk_operations{
        std::string(kOpListen), std::string(kOpUnlisten), std::string(kOpEmit), std::string(kOpEmitTo),
        std::string(kOpStartDragging), std::string(kOpCloseWindow)};
    const std::vector<std::string> listen_only{std::string(kOpListen), std::string(kOpUnlisten)};
    return {
        {"desk-access",
         {"main", "stats", "hide-prints", "hide-folder"},
         {"cat_fish_contact", "exit_animation_done", "handover_audio_read", "hide_seek_press", "hide_seek_ready",
          "install_skin", "my_stats", "mystery_box_open", "mystery_box_state", "mystery_box_toggle_equip",
          "open_cat_name", "open_leaderboard", "open_news_settings", "open_referral_settings", "open_shop",
          "record_referral_pet", "renderer_ready", "set_leaderboard", "set_tray_icon", "show_menu"},
         desk_operations},
        {"stage-access", {"main"}, {"set_handover_stage"}, {}},
        {"settings-access",
         {"settings"},
         {"get_referral_info", "handover_audio_read", "mystery_box_open", "mystery_box_state",
          "mystery_box_toggle_equip", "open_referral_showcase", "refresh_referral_merit", "set_cat_name",
          "set_merit_glow_enabled", "set_referral_nudge_off", "settings_action", "settings_fish_connected",
          "settings_get", "settings_set"},
         listen_only},
        {"invite-access",
         {"invite"},
         {"get_referral_info", "open_referral_showcase", "refresh_referral_merit", "set_merit_glow_enabled",
          "set_referral_nudge_off"},
         listen_only},
        {"name-access", {"name"}, {"cat_name_config", "set_cat_name"}, {}},
    };
}

std::string permission_suffix(std::string_view command) {
    std::string s(command);
    std::replace(s.begin(), s.end(), '_', '-');
    return s;
}

}  // namespace

bool PermissionTable::allows(std::string_view command, std::string_view label, bool local_page) const {
    auto it = grants_.find(command);
    if (it == grants_.end()) return false;
    for (const CommandGrant& grant : it->second) {
        if (grant.local_pages_only && !local_page) continue;
        for (const GlobPattern& pattern : grant.windows) {
            if (pattern.matches(label)) return true;
        }
    }
    return false;
}

const std::vector<CommandGrant>* PermissionTable::grants(std::string_view command) const {
    auto it = grants_.find(command);
    return it == grants_.end() ? nullptr : &it->second;
}

const std::vector<CapabilitySet>& capability_sets() {
    static const std::vector<CapabilitySet> sets = make_sets();
    return sets;
}

CommandManifest build_command_manifest() {
    std::set<std::string> commands;
    for (const CapabilitySet& set : capability_sets()) commands.insert(set.commands.begin(), set.commands.end());
    CommandManifest manifest;
    for (const std::string& command : commands) {
        manifest.entries.push_back({command, "allow-" + permission_suffix(command), "deny-" + permission_suffix(command)});
    }
    return manifest;
}

PermissionTable build_permission_table() {
    PermissionTable table;
    for (const CapabilitySet& set : capability_sets()) {
        CommandGrant grant;
        for (const std::string& window : set.windows) grant.windows.emplace_back(window);
        for (const std::string& command : set.commands) table.add(command, grant);
        for (const std::string& operation : set.operations) table.add(operation, grant);
    }
    return table;
}

const std::vector<std::string>& workshop_commands() {
    static const std::vector<std::string> names{
        "import_workshop_skin", "list_workshop_skins", "get_active_workshop_state", "apply_workshop_skin",
        "delete_workshop_skin", "clear_workshop_skin", "import_workshop_keyboard", "clear_workshop_keyboard",
        "open_workshop_url"};
    return names;
}

void add_workshop_grant(PermissionTable& table) {
    for (const std::string& command : workshop_commands()) {
        table.replace(command, CommandGrant{true, {GlobPattern("*")}, {}});
    }
}

}  // namespace zephlin::shell
