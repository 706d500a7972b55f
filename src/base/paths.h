#pragma once
// Where the program keeps its files. One function answers the roaming folder;
// everything else is derived from it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zephlin {

// $XDG_CONFIG_HOME when absolute, else $HOME/.config (the home folder from
// the password database when HOME is not an absolute path). Empty when
// neither can be found.
std::filesystem::path xdg_config_folder();

// $APPDATA when set, else xdg_config_folder(). Empty when none of these can
// be found; callers then store nothing.
std::filesystem::path roaming_folder();

// <roaming>/com.zephlin.desktop: settings, activity, the update log.
std::filesystem::path data_folder();

// <roaming>/Zephlin/sync: files shared with the fish-tank program.
std::filesystem::path sync_folder();

// The same rules over an injected environment (nullopt: unset); the home
// folder from the password database still backs up an unusable HOME.
using EnvRead = std::function<std::optional<std::string>(const char* name)>;
std::filesystem::path xdg_config_folder(const EnvRead& env);
std::filesystem::path roaming_folder(const EnvRead& env);
std::filesystem::path sync_folder(const EnvRead& env);

}  // namespace zephlin
