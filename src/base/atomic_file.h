#pragma once
// Whole-file reads and crash-safe replacement.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace zephlin {

struct FileError {
    int code = 0;         // errno of the failing call
    std::string message;  // "open /path/settings.json.tmp: Permission denied"
    bool not_regular = false;  // a FIFO, folder, device, dangling link... in the file's place
    bool not_found() const;
    bool too_large() const;  // refused by a reader's size cap
};

// "read /path/settings.json: not a regular file"
FileError not_regular_file_error(std::string_view operation, const std::filesystem::path& path);

// A FileError for `operation` on `path` from the error number `code`:
// "write /path/x.tmp: No space left on device".
FileError file_error(std::string_view operation, const std::filesystem::path& path, int code);
// The same from the current errno.
std::unexpected<FileError> errno_file_error(std::string_view operation, const std::filesystem::path& path);

// Writes all of `bytes` to `fd`, retrying after interruptions and short
// writes. On false, errno tells why.
bool write_all(int fd, std::string_view bytes);


// Flushes a folder, so that renames in it last. File systems that cannot
// flush a folder (EINVAL, ENOTSUP) count as success.
std::expected<void, FileError> flush_folder(const std::filesystem::path& folder);

// How a writer treats a symbolic link in the target's place.
enum class LinkTarget {
    // Write through it: a link to a regular file has that file replaced, in its
    // own folder; a link to anything else (or to nothing) is refused.
    follow,
    // Replace whatever name is there with the new file.
    replace,
    // For a folder shared with another program, which may link its files among
    // themselves but must never lead a write out of the folder: follow a link
    // only to a regular file inside the target's own folder; a link that leads
    // anywhere else, or nowhere, is refused as not regular.
    inside_folder,
};

// The file that a write to (or, for inside_folder, a read of) `target` reaches:
// `target` itself when it is a regular file, nothing yet, or links are replaced;
// the regular file a link resolves to when `links` allows following it. Anything
// else is an error whose not_regular is set, its message saying why ("a link that
// leads out of its folder", "a link to nothing").
std::expected<std::filesystem::path, FileError> resolve_target(const std::filesystem::path& target, LinkTarget links,
                                                               std::string_view operation = "write");

// The names a temporary file may take, tried in order until one is free:
// attempt 0, 1, 2...
using TempNames = std::function<std::string(unsigned attempt)>;
// "settings.json.tmp", then "settings.json.1.tmp", "settings.json.2.tmp"...
// (`first` ends in ".tmp").
TempNames numbered_temp_names(std::string first);

// A file written under a temporary name next to its target and then renamed
// over it. The temporary file is always created new (never following a link
// planted under its name); when the name is taken, the next one is tried. It
// is removed unless commit() succeeded.
class PendingFile {
public:
    // The target's folder must exist. With LinkTarget::follow, anything but a
    // regular file, a link to one, or nothing in the target's place is refused
    // (not_regular()).
    static std::expected<PendingFile, FileError> create(const std::filesystem::path& target, const TempNames& names,
                                                        LinkTarget links = LinkTarget::follow);
    // The same under one temporary name fixed in advance (which others can foresee):
    // whatever holds that name, a link or a hard link included, is removed first and
    // the file created new in its place.
    static std::expected<PendingFile, FileError> create_named(const std::filesystem::path& target,
                                                              std::string_view temp_name,
                                                              LinkTarget links = LinkTarget::follow);
    PendingFile(PendingFile&&) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    ~PendingFile();

    // Writes all of `bytes`, flushes them to disk and closes the file.
    std::expected<void, FileError> write_flushed(std::string_view bytes);
    // Renames the temporary file over the target and flushes the folder (a
    // failed folder flush is not an error: the content is in place).
    std::expected<void, FileError> commit();

    // For a caller that renamed temp() to destination() itself: flushes the
    // folder and leaves the file alone.
    void renamed();

    // Where the rename goes: the target, or the file a followed link names.
    const std::filesystem::path& destination() const { return destination_; }
    const std::filesystem::path& temp() const { return temp_; }

private:
    PendingFile(std::filesystem::path destination, std::filesystem::path temp, int fd)
        : destination_(std::move(destination)), temp_(std::move(temp)), fd_(fd) {}
    std::filesystem::path destination_;
    std::filesystem::path temp_;
    UniqueFd fd_;
    bool done_ = false;  // renamed, or not ours to remove
};

// Writes `bytes` to `path` so that readers see the old content or the new,
// never a mix: the bytes go to a new temporary file in the same folder named
// `path` + `temp_suffix` (or, when that is taken, with a number before
// ".tmp"), are flushed to disk, renamed over `path`, and the folder is
// flushed (best effort). A link to a regular file has its target replaced; anything else
// that is not a regular file is refused. The temporary file is removed when
// any step fails.
std::expected<void, FileError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                 std::string_view temp_suffix = ".tmp",
                                                 LinkTarget links = LinkTarget::follow);

// Reads a whole file. A missing file is an error whose not_found() is true.
// The open never waits (a FIFO in the file's place cannot hang it); anything
// but a regular file, or a link to one, is an error whose not_regular is set.
std::expected<std::string, FileError> read_file(const std::filesystem::path& path);
// The same, refusing a file of more than `max_bytes` without reading it
// whole: an error whose too_large() is true. With LinkTarget::replace a link
// is refused as not regular instead of followed; with inside_folder it is
// followed only as resolve_target allows.
std::expected<std::string, FileError> read_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                LinkTarget links = LinkTarget::follow);

// Temporary files that a crash or a full disk left behind: in `folder` (not
// below it), each regular file whose name fits one of `patterns` and that was
// last changed before `now` - `min_age` is removed. In a pattern "#" stands
// for one or more decimal digits: "wallet.json.#.#.tmp". Returns how many
// were removed; a folder that cannot be listed removes none.
std::size_t remove_stale_temp_files(const std::filesystem::path& folder, std::initializer_list<std::string_view> patterns,
                                    std::chrono::system_clock::time_point now,
                                    std::chrono::seconds min_age = std::chrono::seconds(60));
// Whether `name` fits `pattern` ("#": one or more digits).
bool fits_temp_pattern(std::string_view name, std::string_view pattern);

}  // namespace zephlin
