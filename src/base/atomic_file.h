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
    bool too_large() const;  // refused by a reader's size cap
};

// A FileError for `operation` on `path` from the error number `code`:
// "write /path/x.tmp: No space left on device".
FileError file_error(std::string_view operation, const std::filesystem::path& path, int code);
// The same from the current errno.
std::unexpected<FileError> errno_file_error(std::string_view operation, const std::filesystem::path& path);

// Writes all of `bytes` to `fd`, retrying after interruptions and short
// writes. On false, errno tells why.
bool write_all(int fd, std::string_view bytes);

// Creates or truncates `path`, writes `bytes`, flushes them to disk and closes
// the file. A failed file is left as it is for the caller to deal with.
std::expected<void, FileError> write_file_flushed(const std::filesystem::path& path, std::string_view bytes);

// Flushes a folder, so that renames in it last. File systems that cannot
// flush a folder (EINVAL, ENOTSUP) count as success.
std::expected<void, FileError> flush_folder(const std::filesystem::path& folder);

// Writes `bytes` to `path` so that readers see the old content or the new,
// never a mix: the bytes go to `path` + `temp_suffix` in the same folder, are
// flushed to disk, renamed over `path`, and the folder is flushed. The
// temporary file is removed when any step fails.
std::expected<void, FileError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                 std::string_view temp_suffix = ".tmp");

// Reads a whole file. A missing file is an error whose not_found() is true.
std::expected<std::string, FileError> read_file(const std::filesystem::path& path);
// The same, refusing a file of more than `max_bytes` without reading it
// whole: an error whose too_large() is true.
std::expected<std::string, FileError> read_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace zephlin
