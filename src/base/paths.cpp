#include "base/paths.h"

#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace zephlin {
namespace {

std::string_view env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

std::filesystem::path home_folder() {
    std::string_view home = env("HOME");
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

std::filesystem::path xdg_config_folder() {
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    if (std::string_view config = env("XDG_CONFIG_HOME"); !config.empty() && config.front() == '/')
        return std::filesystem::path(config);
    std::filesystem::path home = home_folder();
    if (home.empty()) return {};
    return home / ".config";
}

std::filesystem::path roaming_folder() {
    if (std::string_view appdata = env("APPDATA"); !appdata.empty()) return std::filesystem::path(appdata);
    return xdg_config_folder();
}

std::filesystem::path data_folder() {
    std::filesystem::path roaming = roaming_folder();
    if (roaming.empty()) return {};
    return roaming / "com.zephlin.desktop";
}

std::filesystem::path sync_folder() {
    std::filesystem::path roaming = roaming_folder();
    if (roaming.empty()) return {};
    return roaming / "Zephlin" / "sync";
}

}  // namespace zephlin
