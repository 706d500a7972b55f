#pragma once
// Whole-file reads and crash-safe replacement.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zephlin {

struct FileError {
    int code = 0;         // errno of the failing call
    std::string message;  // "open /path/settings.json.tmp: Permission denied"
    bool not_found() const;
};

// Writes `bytes` to `path` so that readers see the old content or the new,
// never a mix: the bytes go to `path` + `temp_suffix` in the same folder, are
// flushed to disk, renamed over `path`, and the folder is flushed. The
// temporary file is removed when any step fails.
std::expected<void, FileError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                 std::string_view temp_suffix = ".tmp");

// Reads a whole file. A missing file is an error whose not_found() is true.
std::expected<std::string, FileError> read_file(const std::filesystem::path& path);

}  // namespace zephlin
