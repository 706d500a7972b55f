#include "base/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zephlin {
namespace {

std::unexpected<FileError> error_from_errno(std::string_view operation, const std::filesystem::path& path) {
    int code = errno;
    std::string message(operation);
    message += ' ';
    message += path.string();
    message += ": ";
    message += std::strerror(code);
    return std::unexpected(FileError{code, std::move(message)});
}

// Closes the descriptor on every path out of a function.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the result (close can report a failed write-back).
    int close() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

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

}  // namespace

bool FileError::not_found() const { return code == ENOENT; }

std::expected<void, FileError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                 std::string_view temp_suffix) {
    std::filesystem::path temp = path;
    temp += std::string(temp_suffix);

    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return error_from_errno("open", temp);
    auto fail = [&](std::string_view operation) {
        auto error = error_from_errno(operation, temp);
        ::unlink(temp.c_str());
        return error;
    };
    if (!write_all(fd.get(), bytes)) return fail("write");
    if (::fsync(fd.get()) != 0) return fail("fsync");
    if (fd.close() != 0) return fail("close");
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail("rename");

    // The rename itself lives in the folder: flush it too. Some file systems
    // cannot flush a folder (EINVAL); the new content is in place all the same.
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return error_from_errno("open", folder);
    if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != ENOTSUP) return error_from_errno("fsync", folder);
    return {};
}

std::expected<std::string, FileError> read_file(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return error_from_errno("open", path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return error_from_errno("stat", path);
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return error_from_errno("read", path);
    }
    std::string out;
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return error_from_errno("read", path);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace zephlin
