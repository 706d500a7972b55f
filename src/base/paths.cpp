#include "base/paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace zephlin {
namespace {

std::optional<std::string> process_env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

std::filesystem::path home_folder(const EnvRead& env) {
    std::string home = env("HOME").value_or("");
    if (!home.empty() && home.front() == '/') return std::filesystem::path(home);
    std::vector<char> buf(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return std::filesystem::path(found->pw_dir);
    return {};
}

}  // namespace

std::filesystem::path xdg_config_folder(const EnvRead& env) {
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    if (std::string config = env("XDG_CONFIG_HOME").value_or(""); !config.empty() && config.front() == '/')
        return std::filesystem::path(config);
    std::filesystem::path home = home_folder(env);
    if (home.empty()) return {};
    return home / ".config";
}

std::filesystem::path roaming_folder(const EnvRead& env) {
    if (std::string appdata = env("APPDATA").value_or(""); !appdata.empty()) return std::filesystem::path(appdata);
    return xdg_config_folder(env);
}

std::filesystem::path sync_folder(const EnvRead& env) {
    std::filesystem::path roaming = roaming_folder(env);
    if (roaming.empty()) return {};
    return roaming / "Zephlin" / "sync";
}

std::filesystem::path xdg_config_folder() { return xdg_config_folder(process_env); }
std::filesystem::path roaming_folder() { return roaming_folder(process_env); }
std::filesystem::path sync_folder() { return sync_folder(process_env); }

std::filesystem::path data_folder() {
    std::filesystem::path roaming = roaming_folder();
    if (roaming.empty()) return {};
    return roaming / "com.zephlin.desktop";
}

}  // namespace zephlin
