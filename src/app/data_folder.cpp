#include "app/data_folder.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "base/paths.h"

namespace zephlin {
namespace {

bool is_own_private_folder(const std::filesystem::path& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

}  // namespace

bool make_private_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    return ::chmod(folder.c_str(), 0700) == 0;
}

std::optional<std::filesystem::path> private_fallback_folder(const std::optional<std::filesystem::path>& runtime_folder,
                                                             const std::filesystem::path& temp_folder) {
    if (runtime_folder && runtime_folder->is_absolute() && is_own_private_folder(*runtime_folder)) {
        std::filesystem::path folder = *runtime_folder / "com.zephlin.desktop";
        if (make_private_folder(folder)) return folder;
    }
    // mkdtemp makes a new folder of an unguessable name with mode 0700.
    std::string pattern = (temp_folder / "zephlin-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return std::filesystem::path(pattern);
}

std::filesystem::path resolve_data_folder(const std::filesystem::path& roaming_data_folder,
                                          const std::optional<std::filesystem::path>& runtime_folder,
                                          const std::filesystem::path& temp_folder) {
    if (!roaming_data_folder.empty()) return roaming_data_folder;
    return private_fallback_folder(runtime_folder, temp_folder).value_or(std::filesystem::path());
}

std::filesystem::path resolve_data_folder() {
    std::optional<std::filesystem::path> runtime;
    if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value != nullptr && *value != '\0') runtime = value;
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    return resolve_data_folder(data_folder(), runtime, temp);
}

}  // namespace zephlin
