#include "base/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.h"

namespace zephlin {

bool FileError::not_found() const { return code == ENOENT; }
bool FileError::too_large() const { return code == EFBIG; }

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

std::expected<void, FileError> write_file_flushed(const std::filesystem::path& path, std::string_view bytes) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return errno_file_error("open", path);
    if (!write_all(fd.get(), bytes)) return errno_file_error("write", path);
    if (::fsync(fd.get()) != 0) return errno_file_error("fsync", path);
    if (fd.close() != 0) return errno_file_error("close", path);
    return {};
}

std::expected<void, FileError> flush_folder(const std::filesystem::path& folder) {
    const std::filesystem::path where = folder.empty() ? std::filesystem::path(".") : folder;
    UniqueFd dir(::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return errno_file_error("open", where);
    if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != ENOTSUP) return errno_file_error("fsync", where);
    return {};
}

std::expected<void, FileError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                 std::string_view temp_suffix) {
    std::filesystem::path temp = path;
    temp += std::string(temp_suffix);

    if (auto written = write_file_flushed(temp, bytes); !written) {
        ::unlink(temp.c_str());
        return written;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        auto error = errno_file_error("rename", temp);
        ::unlink(temp.c_str());
        return error;
    }
    // The rename itself lives in the folder: flush it too.
    return flush_folder(path.parent_path());
}

std::expected<std::string, FileError> read_file(const std::filesystem::path& path) {
    return read_file(path, std::string::npos);
}

std::expected<std::string, FileError> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto too_large = [&] {
        return std::unexpected(FileError{EFBIG, "read " + path.string() + ": larger than " +
                                                    std::to_string(max_bytes) + " bytes"});
    };
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return errno_file_error("open", path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno_file_error("stat", path);
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return errno_file_error("read", path);
    }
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

}  // namespace zephlin
