#include "base/atomic_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace zephlin {

bool FileError::not_found() const { return code == ENOENT; }
bool FileError::too_large() const { return code == EFBIG; }

FileError not_regular_file_error(std::string_view operation, const std::filesystem::path& path) {
    return FileError{EINVAL, std::string(operation) + " " + path.string() + ": not a regular file", true};
}

FileError file_error(std::string_view operation, const std::filesystem::path& path, int code) {
    std::string message(operation);
    message += ' ';
    message += path.string();
    message += ": ";
    message += std::strerror(code);
    return FileError{code, std::move(message)};
}

std::unexpected<FileError> errno_file_error(std::string_view operation, const std::filesystem::path& path) {
    return std::unexpected(file_error(operation, path, errno));
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::expected<void, FileError> flush_folder(const std::filesystem::path& folder) {
    const std::filesystem::path where = folder.empty() ? std::filesystem::path(".") : folder;
    UniqueFd dir(::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return errno_file_error("open", where);
    if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != ENOTSUP) return errno_file_error("fsync", where);
    return {};
}

namespace {

FileError link_refused(std::string_view operation, const std::filesystem::path& path, std::string_view why) {
    return FileError{EINVAL, std::string(operation) + " " + path.string() + ": " + std::string(why), true};
}

// Whether `resolved` (a real path) lies below the real path of `folder`.
bool lies_inside(const std::filesystem::path& folder, std::string_view resolved) {
    char root[PATH_MAX];
    if (::realpath(folder.empty() ? "." : folder.c_str(), root) == nullptr) return false;
    const std::string_view base(root);
    if (base == "/") return true;
    return resolved.size() > base.size() && resolved.starts_with(base) && resolved[base.size()] == '/';
}

// Creates `path` for writing only when nothing holds the name; a link there is never
// followed. -1 with errno when it cannot.
int open_new(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

}  // namespace

std::expected<std::filesystem::path, FileError> resolve_target(const std::filesystem::path& target, LinkTarget links,
                                                               std::string_view operation) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
        if (errno == ENOENT) return target;
        return errno_file_error("stat", target);
    }
    if (S_ISREG(st.st_mode) || links == LinkTarget::replace) return target;
    if (!S_ISLNK(st.st_mode)) return std::unexpected(not_regular_file_error(operation, target));
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved) == nullptr)
        return std::unexpected(link_refused(operation, target, "a link to nothing"));
    if (::stat(resolved, &st) != 0 || !S_ISREG(st.st_mode))
        return std::unexpected(not_regular_file_error(operation, target));
    if (links == LinkTarget::inside_folder && !lies_inside(target.parent_path(), resolved))
        return std::unexpected(link_refused(operation, target, "a link that leads out of its folder"));
    return std::filesystem::path(resolved);
}

TempNames numbered_temp_names(std::string first) {
    return [first = std::move(first)](unsigned attempt) {
        if (attempt == 0) return first;
        std::string_view stem(first);
        if (stem.ends_with(".tmp")) stem.remove_suffix(4);
        return std::string(stem) + "." + std::to_string(attempt) + ".tmp";
    };
}

std::expected<PendingFile, FileError> PendingFile::create(const std::filesystem::path& target, const TempNames& names,
                                                          LinkTarget links) {
    auto destination = resolve_target(target, links);
    if (!destination) return std::unexpected(std::move(destination.error()));
    const std::filesystem::path folder = destination->parent_path();
    // Names an earlier run left behind are skipped, not reused: a planted link
    // is never followed, and a leftover is cleaned up at start instead.
    constexpr unsigned kAttempts = 1000;
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
        std::filesystem::path temp = folder / names(attempt);
        int fd = open_new(temp);
        if (fd >= 0) return PendingFile(std::move(*destination), std::move(temp), fd);
        if (errno != EEXIST) return errno_file_error("create", temp);
    }
    return std::unexpected(file_error("create", folder / names(0), EEXIST));
}

std::expected<PendingFile, FileError> PendingFile::create_named(const std::filesystem::path& target,
                                                                std::string_view temp_name, LinkTarget links) {
    auto destination = resolve_target(target, links);
    if (!destination) return std::unexpected(std::move(destination.error()));
    std::filesystem::path temp = destination->parent_path() / temp_name;
    // Removing the name first, rather than opening what is there, keeps a planted link
    // from leading the write elsewhere and a planted hard link from sharing it.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return errno_file_error("remove", temp);
    int fd = open_new(temp);
    if (fd < 0) return errno_file_error("create", temp);
    return PendingFile(std::move(*destination), std::move(temp), fd);
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : destination_(std::move(other.destination_)), temp_(std::move(other.temp_)), fd_(other.fd_.release()),
      done_(other.done_) {
    other.done_ = true;
}

PendingFile::~PendingFile() {
    if (!done_) ::unlink(temp_.c_str());
}

std::expected<void, FileError> PendingFile::write_flushed(std::string_view bytes) {
    if (!write_all(fd_.get(), bytes)) return errno_file_error("write", temp_);
    if (::fsync(fd_.get()) != 0) return errno_file_error("fsync", temp_);
    if (fd_.close() != 0) return errno_file_error("close", temp_);
    return {};
}

std::expected<void, FileError> PendingFile::commit() {
    if (::rename(temp_.c_str(), destination_.c_str()) != 0) return errno_file_error("rename", temp_);
    renamed();
    return {};
}

void PendingFile::renamed() {
    done_ = true;
    // The rename itself lives in the folder: flush it too. The new content is
    // in place either way, so a folder that cannot be flushed fails nothing.
    (void)flush_folder(destination_.parent_path());
}

std::expected<void, FileError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                 std::string_view temp_suffix, LinkTarget links) {
    auto pending =
        PendingFile::create(path, numbered_temp_names(path.filename().string() + std::string(temp_suffix)), links);
    if (!pending) return std::unexpected(std::move(pending.error()));
    if (auto written = pending->write_flushed(bytes); !written) return written;
    return pending->commit();
}

std::expected<std::string, FileError> read_file(const std::filesystem::path& path) {
    return read_file(path, std::string::npos);
}

std::expected<std::string, FileError> read_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                LinkTarget links) {
    auto too_large = [&] {
        return std::unexpected(FileError{EFBIG, "read " + path.string() + ": larger than " +
                                                    std::to_string(max_bytes) + " bytes"});
    };
    std::filesystem::path source = path;
    if (links == LinkTarget::inside_folder) {
        auto resolved = resolve_target(path, links, "read");
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        source = std::move(*resolved);
    }
    // Without O_NONBLOCK, opening a FIFO waits for a writer, for good.
    const int no_follow = links != LinkTarget::follow ? O_NOFOLLOW : 0;
    UniqueFd fd(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | no_follow));
    if (fd.get() < 0) {
        const int code = errno;
        struct stat st {};
        // A link to nothing is something in the file's place, not a missing file.
        if (code == ENOENT && ::lstat(path.c_str(), &st) == 0) return std::unexpected(not_regular_file_error("read", path));
        if (code == ELOOP && no_follow) return std::unexpected(not_regular_file_error("read", path));
        return std::unexpected(file_error("open", path, code));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno_file_error("stat", path);
    if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular_file_error("read", path));
    if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > max_bytes) return too_large();
    std::string out;
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_file_error("read", path);
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the same cap.
        if (static_cast<std::size_t>(n) > max_bytes - out.size()) return too_large();
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

bool fits_temp_pattern(std::string_view name, std::string_view pattern) {
    while (!pattern.empty()) {
        if (pattern.front() == '#') {
            std::size_t digits = 0;
            while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
            if (digits == 0) return false;
            name.remove_prefix(digits);
        } else {
            if (name.empty() || name.front() != pattern.front()) return false;
            name.remove_prefix(1);
        }
        pattern.remove_prefix(1);
    }
    return name.empty();
}

std::size_t remove_stale_temp_files(const std::filesystem::path& folder, std::initializer_list<std::string_view> patterns,
                                    std::chrono::system_clock::time_point now, std::chrono::seconds min_age) {
    UniqueFd dir_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() < 0) return 0;
    DIR* dir = ::fdopendir(dir_fd.get());
    if (dir == nullptr) return 0;
    dir_fd.release();  // the DIR owns it now
    const auto cutoff = std::chrono::duration_cast<std::chrono::seconds>((now - min_age).time_since_epoch()).count();
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        bool ours = false;
        for (std::string_view pattern : patterns) ours = ours || fits_temp_pattern(name, pattern);
        if (!ours) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (st.st_mtim.tv_sec >= cutoff) continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace zephlin
