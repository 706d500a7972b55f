#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests: records each request and
// answers with whatever the test's responder returns. One connection at a time.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "support/loopback_client.h"

namespace zephlin::testing {

// An environment holding only `vars`, for the proxy and address settings a request reads.
inline net::EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

struct RecordedHttpRequest {
    std::string head;  // request line and headers
    std::string body;
};

class LoopbackHttpServer {
public:
    // Answers the raw bytes of one response; may block (the test releases it).
    using Responder = std::function<std::string(const RecordedHttpRequest&)>;

    explicit LoopbackHttpServer(Responder responder) : responder_(std::move(responder)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr = loopback_address(0);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::pipe(stop_pipe_);
        thread_ = std::thread([this] { serve(); });
    }

    ~LoopbackHttpServer() {
        stopping_ = true;
        ::write(stop_pipe_[1], "x", 1);
        thread_.join();
        ::close(listener_);
        ::close(stop_pipe_[0]);
        ::close(stop_pipe_[1]);
    }

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    bool stopping() const { return stopping_; }

    std::vector<RecordedHttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    void wait_for_requests(size_t n) const {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return requests_.size() >= n; });
    }

    static std::string response(int status, const std::string& body, const std::string& extra_headers = "") {
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
    }

private:
    void serve() {
        while (!stopping_) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) <= 0) continue;
            if (fds[1].revents) return;
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            handle(fd);
            ::close(fd);
        }
    }

    void handle(int fd) {
        std::string data;
        char buf[4096];
        size_t head_end = std::string::npos;
        size_t want = 0;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            data.append(buf, size_t(n));
            if (head_end == std::string::npos) {
                head_end = data.find("\r\n\r\n");
                if (head_end == std::string::npos) continue;
                std::string lower = data.substr(0, head_end);
                for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
                size_t at = lower.find("content-length:");
                if (at != std::string::npos) want = std::stoul(lower.substr(at + 15));
            }
            if (data.size() >= head_end + 4 + want) break;
        }
        RecordedHttpRequest request{data.substr(0, head_end), data.substr(head_end + 4, want)};
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            changed_.notify_all();
        }
        std::string reply = responder_(request);
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    Responder responder_;
    int listener_ = -1;
    int port_ = 0;
    int stop_pipe_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedHttpRequest> requests_;
};

}  // namespace zephlin::testing
