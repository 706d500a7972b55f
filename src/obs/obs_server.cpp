#include "obs/obs_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "net/http_head.h"
#include "net/loopback_listener.h"
#include "shell/asset_table.h"
#include "obs/obs_requests.h"
#include "obs/obs_server_unread.h"

namespace zephlin {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kAcceptsPerCycle = 8;
constexpr std::size_t kMaxHeadBytes = 8192;
constexpr std::size_t kReadChunk = 2048;
constexpr std::size_t kEventsPerCycle = 16;

// --- listener -------------------------------------------------------------------------

std::expected<std::uint16_t, std::error_code> bound_port(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return std::unexpected(std::error_code(errno, std::system_category()));
    }
    return ntohs(addr.sin_port);
}

// --- connections ----------------------------------------------------------------------

enum class SendResult { sent, would_block, failed };

// One non-blocking send of a whole block: either all of it went out, or nothing did
// (would block), or the connection is unusable (a partial send counts as that).
SendResult try_send_all(int fd, std::string_view block) {
    const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(block.size())) return SendResult::sent;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return SendResult::would_block;
    }
    return SendResult::failed;
}

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

struct StateKey {
    bool privacy;
    bool paused;
    std::uint64_t appearance_version;
    bool operator==(const StateKey&) const = default;
};

struct Connection {
    enum class Phase { reading, writing, streaming };

    int fd = -1;
    Phase phase = Phase::reading;
    Clock::time_point accepted;
    Clock::time_point deadline;
    std::uint64_t sent = 0;  // every byte written on the socket
    std::string bytes;  // reading: what arrived so far; writing: the response
    std::size_t written = 0;
    bool stream_follows = false;
    // Streaming.
    std::optional<StateKey> last_state;
    Clock::time_point last_write;
    std::uint64_t next_seq = 0;
    bool last_music_active = false;
    std::uint8_t last_music_strength = 0;
    // Streaming: how much of `sent` the client had read at the last measure, and when
    // that last moved (or nothing was left unread).
    std::uint64_t read_by_client = 0;
    Clock::time_point last_progress;
    Clock::time_point next_unread_check;
    bool blocked = false;  // the last send would have blocked: wait until the socket takes more

    bool is_stream() const {
        return phase == Phase::streaming || (phase == Phase::writing && stream_follows);
    }
};

// Closes after an answer: what the client sent beyond the head is drained first (a little
// of it: a client that keeps sending cannot hold the thread), so the kernel does not
// reset the connection before the client has read the answer.
void close_connection(int fd) {
    char sink[4096];
    for (int i = 0; i < 4 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {}
    ::close(fd);
}

// --- the server thread ----------------------------------------------------------------

class ServerLoop {
public:
    ServerLoop(int listener, std::uint16_t port, std::shared_ptr<std::atomic<bool>> stop,
               std::shared_ptr<ObsShared> shared, ObsServerOptions options)
        : listener_(listener), port_(port), stop_(std::move(stop)), shared_(std::move(shared)),
          settings_(std::move(options.settings)), assets_(std::move(options.assets)),
          timings_(options.timings), limits_(options.limits),
          busy_connections_(options.limits.connections * 3 / 4) {}
    ServerLoop(const ServerLoop&) = delete;
    ServerLoop& operator=(const ServerLoop&) = delete;
    ~ServerLoop() {
        if (listener_ >= 0) ::close(listener_);  // the thread never ran
    }

    void run() {
        ::pthread_setname_np(::pthread_self(), "obs-source");
        for (;;) {
            if (stop_->load()) {
                shutdown();
                return;
            }
            const Clock::time_point now = Clock::now();
            if (woken_pass_ && now >= *woken_pass_) woken_pass_.reset();
            accept_new(now);
            rebuild_appearance(now);
            streams_ = static_cast<std::size_t>(
                std::count_if(connections_.begin(), connections_.end(),
                              [](const Connection& c) { return c.is_stream(); }));
            std::erase_if(connections_, [&](Connection& c) {
                if (serve(c, now)) return false;
                if (c.is_stream()) --streams_;
                close_connection(c.fd);
                return true;
            });
            {
                std::lock_guard lock(shared_->mutex);
                shared_->clients = streams_;
                if (streams_ == 0) {
                    shared_->events.clear();
                    appearance_.reset();
                }
            }
            wait_for_work(now);
        }
    }

private:
    // Blocks until a socket is ready, another thread changed what the stream carries (served
    // one cycle later, so a burst goes out together), or the nearest deadline comes.
    void wait_for_work(Clock::time_point pass_time) {
        Clock::time_point next = Clock::time_point::max();
        poll_fds_.clear();
        poll_fds_.push_back({listener_, POLLIN, 0});
        poll_fds_.push_back({shared_->wake.fd(), POLLIN, 0});
        for (const Connection& c : connections_) {
            short events = POLLIN;
            if (c.phase == Connection::Phase::writing || c.blocked) events |= POLLOUT;
            poll_fds_.push_back({c.fd, events, 0});
            next = std::min(next, deadline_of(c));
        }
        if (streams_ > 0 && settings_) next = std::min(next, next_rebuild_);
        if (backlog()) next = std::min(next, pass_time + timings_.cycle);
        for (;;) {
            if (woken_pass_) next = std::min(next, *woken_pass_);
            const Clock::time_point now = Clock::now();
            int timeout = -1;
            if (next != Clock::time_point::max()) {
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
                timeout = static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
            }
            const int ready = ::poll(poll_fds_.data(), poll_fds_.size(), timeout);
            if (ready <= 0) return;  // the deadline came (or a signal): one pass
            if (poll_fds_[1].revents != 0) {
                shared_->wake.drain();
                if (stop_->load()) return;
                if (!woken_pass_) woken_pass_ = Clock::now() + timings_.cycle;
                poll_fds_[1].revents = 0;
                if (ready == 1) continue;
            }
            return;
        }
    }

    // When time alone changes what a connection needs: its answer's deadline, a stream's
    // heartbeat, drop and unread-bytes checks.
    Clock::time_point deadline_of(const Connection& c) const {
        switch (c.phase) {
            case Connection::Phase::reading:
                return std::min(c.deadline, c.accepted + timings_.busy_head_deadline);
            case Connection::Phase::writing:
                return c.deadline;
            case Connection::Phase::streaming:
                return std::min({c.last_write + timings_.heartbeat_after, c.last_write + timings_.drop_after,
                                 c.last_progress + timings_.drop_after, c.next_unread_check});
        }
        return Clock::time_point::max();
    }

    // Whether a stream that can take more still has queued events it did not get this pass.
    bool backlog() {
        std::lock_guard lock(shared_->mutex);
        if (shared_->privacy || shared_->paused || shared_->events.empty()) return false;
        const std::uint64_t newest = shared_->events.back().seq;
        return std::any_of(connections_.begin(), connections_.end(), [&](const Connection& c) {
            return c.phase == Connection::Phase::streaming && !c.blocked && c.next_seq <= newest;
        });
    }

    void shutdown() {
        appearance_.reset();
        for (Connection& c : connections_) ::close(c.fd);
        connections_.clear();
        ::close(listener_);
        listener_ = -1;
    }

    void accept_new(Clock::time_point now) {
        for (std::size_t i = 0; i < kAcceptsPerCycle; ++i) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            // Idle or half-sent heads must not lock out a browser that sends its head at
            // once: the oldest of them gives up its slot. Only when every slot holds an
            // answer or a stream is the newcomer closed, without an answer.
            if (connections_.size() >= limits_.connections && !evict_oldest_incomplete()) {
                ::close(fd);
                continue;
            }
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Connection c;
            c.fd = fd;
            c.accepted = now;
            c.deadline = now + timings_.request_deadline;
            connections_.push_back(std::move(c));
        }
    }

    // Closes the connection that has waited longest for its head; false when none waits.
    bool evict_oldest_incomplete() {
        auto oldest = connections_.end();
        for (auto it = connections_.begin(); it != connections_.end(); ++it) {
            if (it->phase != Connection::Phase::reading) continue;
            if (oldest == connections_.end() || it->accepted < oldest->accepted) oldest = it;
        }
        if (oldest == connections_.end()) return false;
        ::close(oldest->fd);
        connections_.erase(oldest);
        return true;
    }

    // The appearance text is rebuilt at most every rebuild interval and only while somebody
    // watches; the settings lock is only ever tried, never waited for.
    void rebuild_appearance(Clock::time_point now) {
        if (now < next_rebuild_ || !settings_) return;
        if (std::none_of(connections_.begin(), connections_.end(),
                         [](const Connection& c) { return c.is_stream(); })) {
            return;
        }
        next_rebuild_ = now + timings_.rebuild_interval;
        ObsSettingsView view;
        const ObsSettingsSource::Read read = settings_->try_read(view, skin_inputs_);
        if (read == ObsSettingsSource::Read::busy) return;
        if (read == ObsSettingsSource::Read::new_skin || !skin_resolved_) {
            skin_ = skin_inputs_.active_id ? settings_->resolve_skin(skin_inputs_) : nlohmann::json();
            skin_resolved_ = true;
        }
        std::string text = obs_appearance_text(view, skin_);
        if (!appearance_ || *appearance_ != text) {
            appearance_ = std::move(text);
            ++appearance_version_;
        }
    }

    // Serves one connection once; false ends it.
    bool serve(Connection& c, Clock::time_point now) {
        switch (c.phase) {
            case Connection::Phase::reading:
                if (!read_request(c, now)) return false;
                if (c.phase != Connection::Phase::writing) return true;
                [[fallthrough]];
            case Connection::Phase::writing:
                return write_response(c, now);
            case Connection::Phase::streaming:
                return stream(c, now);
        }
        return false;
    }

    bool read_request(Connection& c, Clock::time_point now) {
        if (now > c.deadline) return false;
        if (connections_.size() >= busy_connections_ && now > c.accepted + timings_.busy_head_deadline) return false;
        char chunk[kReadChunk];
        const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
        if (n == 0) return false;
        if (n < 0) return would_block(errno);
        c.bytes.append(chunk, static_cast<std::size_t>(n));
        if (c.bytes.size() > kMaxHeadBytes) return false;
        const auto head_len = net::head_length(c.bytes);
        if (!head_len) return true;

        const ObsVerdict verdict = check_obs_request(std::string_view(c.bytes).substr(0, *head_len), port_);
        std::string response;
        if (verdict.status != 200) {
            response = obs_refusal(verdict.status);
        } else if (*verdict.target == ObsTarget::events) {
            if (streams_ >= limits_.streams) {
                response = obs_refusal(503);
            } else {
                response = obs_event_stream_head();
                c.stream_follows = true;
                ++streams_;
            }
        } else {
            const auto body = assets_ ? assets_(obs_asset_key(*verdict.target)) : std::nullopt;
            response = body ? obs_response(200, obs_content_type(*verdict.target), *body)
                            : obs_refusal(404);
        }
        c.bytes = std::move(response);
        c.written = 0;
        c.phase = Connection::Phase::writing;
        return true;
    }

    bool write_response(Connection& c, Clock::time_point now) {
        if (now > c.deadline) return false;
        while (c.written < c.bytes.size()) {
            const ssize_t n = ::send(c.fd, c.bytes.data() + c.written, c.bytes.size() - c.written,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && would_block(errno)) return true;
            if (n <= 0) return false;
            c.written += static_cast<std::size_t>(n);
            c.sent += static_cast<std::uint64_t>(n);
        }
        if (!c.stream_follows) return false;
        c.bytes = std::string();
        c.phase = Connection::Phase::streaming;
        c.last_write = now;
        c.last_progress = now;
        c.next_unread_check = now;
        c.last_state.reset();
        c.last_music_active = false;
        c.last_music_strength = 0;
        std::lock_guard lock(shared_->mutex);
        c.next_seq = shared_->next_seq;  // a new client gets no earlier events
        return true;
    }

    bool stream(Connection& c, Clock::time_point now) {
        c.blocked = false;
        char byte;
        const ssize_t n = ::recv(c.fd, &byte, 1, 0);
        if (n >= 0) return false;  // the client sent something, or left
        if (!would_block(errno)) return false;
        if (now - c.last_write >= timings_.drop_after) return false;
        if (!client_keeps_reading(c, now)) return false;
        if (!appearance_) return true;

        std::lock_guard lock(shared_->mutex);
        const ObsShared& s = *shared_;
        auto send_block = [&](std::string_view block) {
            const SendResult r = try_send_all(c.fd, block);
            if (r == SendResult::sent) {
                c.last_write = now;
                c.sent += block.size();
            }
            if (r == SendResult::would_block) c.blocked = true;
            return r;
        };

        const StateKey state{s.privacy, s.paused, appearance_version_};
        if (c.last_state != state) {
            std::string block = "event: state\ndata: {\"privacy\":";
            block.append(s.privacy ? "true" : "false").append(",\"paused\":");
            block.append(s.paused ? "true" : "false").append(",\"appearance\":");
            block.append(*appearance_).append("}\n\n");
            const SendResult r = send_block(block);
            if (r != SendResult::sent) return r == SendResult::would_block;
            c.last_state = state;
        }
        if (c.last_music_active != s.music_active || c.last_music_strength != s.music_strength) {
            std::string block = "event: music-beat\ndata: {\"active\":";
            block.append(s.music_active ? "true" : "false").append(",\"strength\":");
            block.append(std::to_string(s.music_strength)).append("}\n\n");
            const SendResult r = send_block(block);
            if (r != SendResult::sent) return r == SendResult::would_block;
            c.last_music_active = s.music_active;
            c.last_music_strength = s.music_strength;
        }
        if (!s.privacy && !s.paused) {
            std::size_t sent = 0;
            for (const ObsQueuedEvent& e : s.events) {
                if (sent == kEventsPerCycle) break;
                if (e.seq < c.next_seq) continue;
                const SendResult r = send_block(e.text);
                if (r != SendResult::sent) return r == SendResult::would_block;
                c.next_seq = e.seq + 1;
                ++sent;
            }
        }
        if (now - c.last_write >= timings_.heartbeat_after) {
            const SendResult r = send_block(": heartbeat\n\n");
            if (r == SendResult::failed) return false;
        }
        return true;
    }

    // A client that stops reading while the kernel still takes our writes (its receive
    // buffer is far larger than a few heartbeats) is noticed by its unread bytes: false
    // when some are waiting and none of them has been read for the drop time.
    bool client_keeps_reading(Connection& c, Clock::time_point now) {
        if (now >= c.next_unread_check) {
            c.next_unread_check = now + timings_.unread_check;
            if (const auto unread = unread_probe_.unread(c.fd)) {
                const std::uint64_t read = c.sent - std::min<std::uint64_t>(*unread, c.sent);
                if (*unread == 0 || read > c.read_by_client) {
                    c.read_by_client = read;
                    c.last_progress = now;
                }
            } else {
                c.last_progress = now;  // cannot tell: only the write rule applies
            }
        }
        return now - c.last_progress < timings_.drop_after;
    }

    int listener_;
    std::uint16_t port_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<ObsShared> shared_;
    std::shared_ptr<ObsSettingsSource> settings_;
    ObsAssetLookup assets_;
    ObsTimings timings_;
    ObsLimits limits_;
    std::size_t busy_connections_;  // from this many open connections on, heads get the short deadline

    std::vector<Connection> connections_;
    std::vector<pollfd> poll_fds_;
    std::optional<Clock::time_point> woken_pass_;  // when a change another thread made is served
    std::size_t streams_ = 0;
    UnreadBytesProbe unread_probe_;
    Clock::time_point next_rebuild_{};
    std::optional<std::string> appearance_;
    std::uint64_t appearance_version_ = 0;
    ObsSkinInputs skin_inputs_;
    nlohmann::json skin_;
    bool skin_resolved_ = false;
};

}  // namespace

ObsWake::ObsWake() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ObsWake::~ObsWake() {
    if (fd_ >= 0) ::close(fd_);
}

void ObsWake::notify() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);  // a full counter still wakes
}

void ObsWake::drain() const {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
}

ObsAssetLookup embedded_obs_assets() {
    return [](std::string_view key) { return embedded_assets().get(key); };
}

std::vector<std::uint16_t> default_obs_ports() {
    std::vector<std::uint16_t> ports;
    for (std::uint16_t p = kObsFirstPort; p <= kObsLastPort; ++p) ports.push_back(p);
    return ports;
}

ObsServer& ObsServer::operator=(ObsServer&& other) noexcept {
    if (this != &other) {
        stop();
        stop_ = std::move(other.stop_);
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
        port_ = other.port_;
    }
    return *this;
}

ObsServer::~ObsServer() { stop(); }

void ObsServer::stop() {
    if (!thread_.joinable()) return;
    stop_->store(true);
    shared_->wake.notify();
    thread_.join();
}

std::expected<ObsServer, std::error_code> start_obs_server(ObsServerOptions options) {
    std::expected<int, std::error_code> listener = std::unexpected(std::error_code());
    for (std::uint16_t port : options.ports) {
        listener = net::bind_loopback(port);
        if (listener) break;
    }
    if (!listener) listener = net::bind_loopback(0);
    if (!listener) return std::unexpected(listener.error());
    const auto port = bound_port(*listener);
    if (!port) {
        ::close(*listener);
        return std::unexpected(port.error());
    }

    ObsServer server;
    server.port_ = *port;
    server.stop_ = std::make_shared<std::atomic<bool>>(false);
    server.shared_ = std::make_shared<ObsShared>();
    if (server.shared_->wake.fd() < 0) {
        const std::error_code error(errno, std::system_category());
        ::close(*listener);
        return std::unexpected(error);
    }
    server.shared_->privacy = options.privacy;
    server.shared_->paused = options.paused;
    auto loop = std::make_unique<ServerLoop>(*listener, *port, server.stop_, server.shared_,
                                             std::move(options));
    try {
        server.thread_ = std::thread([loop = std::move(loop)] { loop->run(); });
    } catch (const std::system_error& e) {
        // The loop (and with it the listener) went with the failed thread's closure.
        return std::unexpected(e.code());
    }
    return server;
}

void stop_obs_server(std::optional<ObsServer>& slot) {
    std::optional<ObsServer> taken = std::exchange(slot, std::nullopt);
    // `taken` stops the server as it goes out of scope.
}

void set_obs_input_gate(ObsServer& server, bool privacy, bool paused) {
    ObsShared& s = server.shared();
    std::lock_guard lock(s.mutex);
    if (s.privacy == privacy && s.paused == paused) return;
    s.privacy = privacy;
    s.paused = paused;
    s.music_active = false;
    s.music_strength = 0;
    s.events.clear();
    s.wake.notify();
}

void set_obs_music_beat(ObsShared& shared, bool active, std::uint8_t strength) {
    std::lock_guard lock(shared.mutex);
    if (shared.privacy || shared.paused) return;
    const std::uint8_t limited = std::min<std::uint8_t>(strength, 100);
    if (shared.music_active == active && shared.music_strength == limited) return;
    shared.music_active = active;
    shared.music_strength = limited;
    shared.wake.notify();
}

void queue_obs_event(ObsServer& server, std::string_view name, std::string_view data_json) {
    ObsShared& s = server.shared();
    std::lock_guard lock(s.mutex);
    if (s.clients == 0 || s.privacy || s.paused) return;
    ObsQueuedEvent event;
    event.seq = s.next_seq++;
    event.text.reserve(name.size() + data_json.size() + 16);
    event.text.append("event: ").append(name).append("\ndata: ").append(data_json).append("\n\n");
    if (s.events.size() >= kObsMaxQueuedEvents) s.events.pop_front();
    s.events.push_back(std::move(event));
    s.wake.notify();
}

}  // namespace zephlin
