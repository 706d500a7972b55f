// The desktop folder's outside inputs: the user-dirs.dirs text and file-window titles. Any
// bytes must give an absolute desktop folder or none, and only absolute folder paths from a
// title; a plain name never leaves the desktop folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/desktop_shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto folder = zephlin::platform::parse_user_dirs_desktop(text, "/home/u")) {
        const std::string path = folder->string();
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) std::abort();
    }
    for (const auto& path : zephlin::platform::folder_paths_for_window("/home/u/Desktop", text, std::nullopt)) {
        if (path.empty() || path.front() != '/') std::abort();
        // A name that is not a full path stands for one entry of the desktop folder.
        if (!text.starts_with('/') && path.rfind("/home/u/Desktop/", 0) != 0) std::abort();
    }
    return 0;
}
