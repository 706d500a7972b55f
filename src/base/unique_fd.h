#pragma once
// A file descriptor closed on every path out of a scope.

#include <unistd.h>

namespace zephlin {

class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the result (close can report a failed write-back).
    int close() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }
    // Gives the descriptor up without closing it.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

}  // namespace zephlin
