#include "bridge/bridge_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "net/loopback_listener.h"
#include "base/log.h"
#include "base/panic.h"
#include "base/utf8.h"
#include "bridge/bridge_routes.h"
#include "net/http_head.h"

namespace zephlin::bridge {

using Clock = std::chrono::steady_clock;

// Counts the listener and each connection thread as running while it lives.
class BridgeRunGuard {
public:
    explicit BridgeRunGuard(std::shared_ptr<BridgeStop> stop) : stop_(std::move(stop)) {
        std::lock_guard lock(stop_->mutex_);
        ++stop_->running_;
    }
    BridgeRunGuard(BridgeRunGuard&& other) noexcept = default;
    BridgeRunGuard(const BridgeRunGuard&) = delete;
    BridgeRunGuard& operator=(const BridgeRunGuard&) = delete;
    ~BridgeRunGuard() {
        if (!stop_) return;
        std::lock_guard lock(stop_->mutex_);
        if (--stop_->running_ == 0) stop_->idle_.notify_all();
    }

private:
    std::shared_ptr<BridgeStop> stop_;
};

BridgeStop::BridgeStop() {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) panic("bridge: no pipe for the stop switch");
}

BridgeStop::~BridgeStop() {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void BridgeStop::request() {
    if (requested_.exchange(true)) return;
    const char byte = 1;
    // The pipe stays readable from now on: every waiter sees it.
    [[maybe_unused]] const ssize_t n = ::write(pipe_[1], &byte, 1);
}

bool BridgeStop::wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return running_ == 0; });
}

const std::shared_ptr<BridgeStop>& workshop_bridge_stop() {
    static const auto stop = std::make_shared<BridgeStop>();
    return stop;
}

namespace {

constexpr std::size_t kReadChunk = 8192;
// Connections whose place was given away and whose threads are still ending.
constexpr std::uint32_t kEvictedInFlight = 4;
// Newcomers waiting, while every place is taken, for their request to arrive; a
// newer one closes one that has waited longer.
constexpr std::size_t kNewcomersWaiting = 32;
// What the listener reads of a waiting newcomer: its head and the start of its
// body. A request this far along came fast enough to count as arrived.
constexpr std::size_t kNewcomerBytes = kMaxHeadBytes + 64 * 1024;

// One connection as the listener sees it, to give its place away while it
// still waits for its head or trickles its body. The socket is shut down only
// under the mutex and before the thread closes it, so a reused descriptor
// number is never touched.
struct ConnectionSlot {
    enum class Phase {
        head,     // waiting for the whole head
        body,     // reading the body the head announced
        serving,  // everything read (or nothing more to read): answering
    };
    std::mutex mutex;
    int fd = -1;
    Clock::time_point accepted;
    Phase phase = Phase::head;
    Clock::time_point body_started;
    std::size_t body_received = 0;
    bool given_away = false;  // its place went to a newcomer
    bool closed = false;
    std::string early;  // what the listener read before the thread started
};

// What the listener shares with its connection threads besides the count.
class ListenerLink {
public:
    ListenerLink() {
        if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) panic("bridge: no pipe for freed places");
    }
    ~ListenerLink() {
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    ListenerLink(const ListenerLink&) = delete;
    ListenerLink& operator=(const ListenerLink&) = delete;

    // A connection gave its place up: a newcomer waiting for one gets it at once.
    void place_freed() {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(pipe_[1], &byte, 1);  // a full pipe wakes the listener anyway
    }
    int wake_fd() const { return pipe_[0]; }
    void drain() {
        char sink[256];
        while (::read(pipe_[0], sink, sizeof sink) > 0) {}
    }

    // The connections that gave their place up to wait for the wallet, at most as many
    // as there are places.
    std::atomic<std::uint32_t> wallet_waiters{0};

private:
    int pipe_[2] = {-1, -1};
};

// The wallet as one connection sees it: before a charge or a refund, which may wait for
// a lock another program holds, the connection gives its place up, so a wallet held
// elsewhere cannot take every place (and /health, among others, still gets one).
class PlaceFreeingWallet final : public BridgeWallet {
public:
    PlaceFreeingWallet(BridgeWallet& wallet, std::function<void()> free_place)
        : wallet_(wallet), free_place_(std::move(free_place)) {}
    bool available() override { return wallet_.available(); }
    Json view() override { return wallet_.view(); }
    ChargeOutcome charge(std::string_view id, std::uint64_t price) override {
        free_place_();
        return wallet_.charge(id, price);
    }
    void refund(std::string_view id, std::uint64_t amount) override {
        free_place_();
        wallet_.refund(id, amount);
    }

private:
    BridgeWallet& wallet_;
    std::function<void()> free_place_;
};

enum class Wait { ready, timed_out, stopped };

// Waits until `fd` is readable, the stop is requested or the deadline passes.
Wait wait_readable(int fd, const BridgeStop& stop, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Wait::timed_out;
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop.wake_fd(), POLLIN, 0}};
        const int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 60'000)));
        if (n < 0 && errno != EINTR) return Wait::stopped;
        if (stop.requested()) return Wait::stopped;
        if (n > 0 && fds[0].revents != 0) return Wait::ready;
    }
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // a send timeout included
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void write_bridge_response(int fd, const BridgeAnswer& answer, const std::optional<std::string>& origin,
                           const net::EnvLookup& env) {
    const std::string head =
        bridge_response_head(answer, origin ? std::optional<std::string_view>(*origin) : std::nullopt, env);
    if (!send_all(fd, head)) return;
    if (answer.body) send_all(fd, *answer.body);
}

// Closes after the answer. What the client sent beyond its request (pipelined
// requests, an over-long body) is drained first, a little of it, so the kernel
// does not reset the connection before the client has read the answer.
void close_connection(int fd) {
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    for (int i = 0; i < 16 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {}
    ::close(fd);
}

void set_timeouts(int fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

enum class Read { more, closed, failed };

Read read_some(int fd, std::string& into, std::size_t limit) {
    const std::size_t before = into.size();
    into.resize(before + limit);
    const ssize_t n = ::recv(fd, into.data() + before, limit, MSG_DONTWAIT);
    into.resize(before + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n > 0) return Read::more;
    if (n == 0) return Read::closed;
    return (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) ? Read::more : Read::failed;
}

void handle_bridge_connection(int fd, ConnectionSlot& slot, std::uint16_t port, const BridgeParts& parts,
                              BridgeWallet& wallet, const BridgeOptions& options) {
    set_timeouts(fd, options.io_timeout);
    const net::EnvLookup& env = options.env;

    // The head, complete, within one timeout of the accept: a client that trickles
    // bytes cannot hold one of the sixteen places for longer.
    std::string received = std::move(slot.early);
    std::optional<std::size_t> head_end;
    const Clock::time_point head_deadline = slot.accepted + options.io_timeout;
    for (;;) {
        head_end = net::head_length(received);
        if (head_end) break;
        if (received.size() > kMaxHeadBytes) {
            write_bridge_response(fd, error_answer(400, "Request head too large"), std::nullopt, env);
            return;
        }
        const Wait wait = wait_readable(fd, *parts.stop, head_deadline);
        if (wait == Wait::stopped) return;
        if (wait == Wait::ready) {
            const Read read = read_some(fd, received, kReadChunk);
            if (read == Read::more) continue;
            if (read == Read::failed) return;
        }
        // Silence or an early end: a client that never sent a whole request line
        // gets no answer; one whose head stopped halfway is refused, never served
        // with what arrived.
        if (received.find("\r\n") != std::string::npos)
            write_bridge_response(fd, json_answer(400, Json{{"ok", false}}), std::nullopt, env);
        return;
    }
    {
        std::lock_guard lock(slot.mutex);
        if (slot.given_away) return;  // its place went to a newcomer meanwhile
        // From here the body is what the client owes, whatever the head says.
        slot.phase = ConnectionSlot::Phase::body;
        slot.body_started = Clock::now();
        slot.body_received = received.size() - *head_end;
    }
    if (*head_end > kMaxHeadBytes) {
        write_bridge_response(fd, error_answer(400, "Request head too large"), std::nullopt, env);
        return;
    }

    HeadVerdict verdict = check_bridge_head(std::string_view(received).substr(0, *head_end), port, env);
    const BridgeHead& head = verdict.head;
    if (verdict.refusal) {
        write_bridge_response(fd, *verdict.refusal, head.origin, env);
        return;
    }
    if (head.method == "OPTIONS") {
        write_bridge_response(fd, {204, std::nullopt}, head.origin, env);
        return;
    }

    std::string body = received.substr(*head_end);
    const auto need = static_cast<std::size_t>(head.content_length);
    const Clock::time_point body_deadline = Clock::now() + options.io_timeout;
    // Tells the listener how far the body has come; false once its place went
    // to a newcomer for being too slow.
    auto note_body = [&slot, &body](ConnectionSlot::Phase phase) {
        std::lock_guard lock(slot.mutex);
        if (slot.given_away) return false;
        slot.phase = phase;
        slot.body_received = body.size();
        return true;
    };
    while (body.size() < need) {
        const Wait wait = wait_readable(fd, *parts.stop, body_deadline);
        if (wait == Wait::stopped) return;
        const Read read = wait == Wait::ready ? read_some(fd, body, std::min(need - body.size(), std::size_t{65536}))
                                              : Read::failed;
        if (read == Read::more) {
            if (!note_body(ConnectionSlot::Phase::body)) return;
            continue;
        }
        write_bridge_response(fd, error_answer(400, "Incomplete body"), head.origin, env);
        return;
    }
    if (!note_body(ConnectionSlot::Phase::serving)) return;
    body.resize(need);  // bytes beyond the declared length are not part of this request

    const std::string text = utf8_lossy(body);
    const BridgeAnswer answer = route_bridge_request(head.method, head.path, text, *parts.host, wallet);
    write_bridge_response(fd, answer, head.origin, env);
}

void serve_bridge_connection(const std::shared_ptr<ConnectionSlot>& slot, std::uint16_t port,
                             const BridgeParts& parts, ListenerLink& listener, const BridgeOptions& options) {
    ::pthread_setname_np(::pthread_self(), "zephlin-bridge-conn");
    std::atomic<std::uint32_t>& waiters = listener.wallet_waiters;
    bool place_freed = false;
    PlaceFreeingWallet wallet(*parts.wallet, [&] {
        if (place_freed) return;
        std::uint32_t waiting = waiters.load();
        do {
            if (waiting >= options.max_connections) return;  // enough wait already: keep the place
        } while (!waiters.compare_exchange_weak(waiting, waiting + 1));
        place_freed = true;
        parts.bridge_connection_count->fetch_sub(1);
        listener.place_freed();
    });
    handle_bridge_connection(slot->fd, *slot, port, parts, wallet, options);
    {
        std::lock_guard lock(slot->mutex);
        close_connection(slot->fd);
        slot->closed = true;
    }
    if (place_freed) {
        waiters.fetch_sub(1);
    } else {
        parts.bridge_connection_count->fetch_sub(1);
        listener.place_freed();
    }
}

// Forgets connections that no longer wait for their client.
void prune_slots(std::vector<std::shared_ptr<ConnectionSlot>>& slots) {
    std::erase_if(slots, [](const std::shared_ptr<ConnectionSlot>& s) {
        std::lock_guard lock(s->mutex);
        return s->closed || s->given_away || s->phase == ConnectionSlot::Phase::serving;
    });
}

// Whether a connection holds its place while its client lags: a head not
// complete `after` the accept, or a body behind the minimum rate once it has
// had `after` to start.
bool lags(const ConnectionSlot& s, Clock::time_point now, const BridgeOptions& options) {
    if (s.phase == ConnectionSlot::Phase::head) return now - s.accepted >= options.evict_after;
    if (s.phase != ConnectionSlot::Phase::body) return false;
    const auto reading = now - s.body_started;
    if (reading < options.evict_after) return false;
    const double due = std::chrono::duration<double>(reading).count() * options.min_body_bytes_per_second;
    return static_cast<double>(s.body_received) < due;
}

// Takes the place of `s` (locked by the caller): its thread wakes, sees the end and closes.
void give_away(ConnectionSlot& s) {
    s.given_away = true;
    ::shutdown(s.fd, SHUT_RDWR);
}

// Shuts down the oldest connection whose client lags; true when one gave its
// place away.
bool evict_oldest_laggard(std::vector<std::shared_ptr<ConnectionSlot>>& slots, Clock::time_point now,
                          const BridgeOptions& options) {
    prune_slots(slots);
    // Oldest first: slots are kept in accept order.
    for (const auto& s : slots) {
        std::lock_guard lock(s->mutex);
        if (s->closed || s->given_away || !lags(*s, now, options)) continue;
        give_away(*s);
        return true;
    }
    return false;
}

// For a newcomer whose request has arrived whole: a lagging client's place, else that of
// the connection that has spent longest (over `body_evict_after`) on an unfinished body.
bool make_room_for_whole_request(std::vector<std::shared_ptr<ConnectionSlot>>& slots, Clock::time_point now,
                                 const BridgeOptions& options) {
    if (evict_oldest_laggard(slots, now, options)) return true;
    std::shared_ptr<ConnectionSlot> longest;
    Clock::time_point longest_start{};
    for (const auto& s : slots) {
        std::lock_guard lock(s->mutex);
        if (s->closed || s->given_away || s->phase != ConnectionSlot::Phase::body) continue;
        if (now - s->body_started <= options.body_evict_after) continue;
        if (!longest || s->body_started < longest_start) {
            longest = s;
            longest_start = s->body_started;
        }
    }
    if (!longest) return false;
    std::lock_guard lock(longest->mutex);
    if (longest->closed || longest->given_away || longest->phase != ConnectionSlot::Phase::body) return false;
    give_away(*longest);
    return true;
}

// A newcomer that found every place taken, as the listener reads it.
struct Newcomer {
    int fd = -1;
    Clock::time_point accepted;
    std::string received;
    bool sent_all = false;  // the client closed its side
    bool failed = false;

    // Whether more is to be read (a newcomer not reading is left out of the poll).
    bool reading() const { return !sent_all && !failed && received.size() < kNewcomerBytes; }
    // Reads what has arrived, up to kNewcomerBytes (through the stack: a flood of silent
    // newcomers costs no buffers).
    void read() {
        if (!reading()) return;
        char chunk[kReadChunk];
        const ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, kNewcomerBytes - received.size()), MSG_DONTWAIT);
        if (n > 0) received.append(chunk, static_cast<std::size_t>(n));
        sent_all = n == 0;
        failed = n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK;
    }
};

enum class Arrival {
    partial,  // the head is not complete yet
    body,     // the head is here, the body still coming
    whole,    // everything the request needs to be answered (or refused) is here
};

Arrival arrival_of(const Newcomer& n, std::uint16_t port, const BridgeOptions& options) {
    const std::optional<std::size_t> head_end = net::head_length(n.received);
    if (!head_end) return n.received.size() >= kMaxHeadBytes ? Arrival::whole : Arrival::partial;  // answered 400
    if (n.received.size() >= kNewcomerBytes) return Arrival::whole;  // arriving as fast as a browser sends
    const HeadVerdict verdict = check_bridge_head(std::string_view(n.received).substr(0, *head_end), port, options.env);
    if (verdict.refusal || verdict.head.method == "OPTIONS") return Arrival::whole;
    return n.received.size() - *head_end >= verdict.head.content_length ? Arrival::whole : Arrival::body;
}

std::uint16_t bound_port(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

// Waits `delay` unless the stop comes first; false when it came.
bool pause_unless_stopped(const BridgeStop& stop, std::chrono::milliseconds delay) {
    pollfd wake{stop.wake_fd(), POLLIN, 0};
    ::poll(&wake, 1, static_cast<int>(delay.count()));
    return !stop.requested();
}

}  // namespace

void run_workshop_bridge(BridgeParts parts, BridgeOptions options) {
    BridgeRunGuard running(parts.stop);
    BridgeStop& stop = *parts.stop;

    int listener = -1;
    std::error_code last_error;
    int attempts = 0;
    while (attempts < options.bind_attempts && !stop.requested()) {
        ++attempts;
        auto bound = net::bind_loopback(options.port);
        if (bound) {
            listener = *bound;
            break;
        }
        last_error = bound.error();
        if (attempts < options.bind_attempts && !pause_unless_stopped(stop, options.bind_retry)) return;
    }
    if (listener < 0) {
        if (stop.requested()) return;
        const std::string line = "workshop_bridge failed to bind 127.0.0.1:" + std::to_string(options.port) +
                                 " after " + std::to_string(attempts) + " tries: " +
                                 (last_error ? last_error.message() : std::string("workshop bridge bind failed"));
        options.log ? options.log(line) : append_update_log(line);
        return;
    }
    const std::uint16_t port = bound_port(listener);
    if (options.listening) options.listening(port);

    auto shared_options = std::make_shared<const BridgeOptions>(std::move(options));
    const BridgeOptions& opts = *shared_options;
    auto link = std::make_shared<ListenerLink>();
    std::vector<std::shared_ptr<ConnectionSlot>> slots;  // in accept order
    std::deque<Newcomer> newcomers;                      // waiting for a place, oldest first

    // Gives `fd` a place and a thread (closed at once when no thread can start).
    auto serve = [&](int fd, Clock::time_point accepted, std::string early) {
        auto slot = std::make_shared<ConnectionSlot>();
        slot->fd = fd;
        slot->accepted = accepted;
        slot->early = std::move(early);
        parts.bridge_connection_count->fetch_add(1);
        try {
            std::thread([slot, port, parts, link, shared_options, guard = BridgeRunGuard(parts.stop)] {
                serve_bridge_connection(slot, port, parts, *link, *shared_options);
            }).detach();
            slots.push_back(std::move(slot));
        } catch (const std::system_error&) {
            ::close(fd);
            parts.bridge_connection_count->fetch_sub(1);
        }
        if (slots.size() > 4 * static_cast<std::size_t>(opts.max_connections)) prune_slots(slots);
    };
    // Only this thread raises the count, so testing it first needs no lock.
    auto place_free = [&] { return parts.bridge_connection_count->load() < opts.max_connections; };
    auto may_evict = [&] { return parts.bridge_connection_count->load() < opts.max_connections + kEvictedInFlight; };
    // A newcomer still sending waits `newcomer_wait`; one whose request is whole costs only
    // its bytes and may wait for a place as long as a client is waited for.
    auto deadline_of = [&](const Newcomer& n, Arrival arrival) {
        return n.accepted + (arrival == Arrival::whole ? opts.io_timeout : opts.newcomer_wait);
    };
    // Each waiting newcomer, oldest first, gets a place that is free or that it may take,
    // or is closed once its wait is over.
    auto settle = [&](Clock::time_point now) {
        for (auto it = newcomers.begin(); it != newcomers.end();) {
            const Arrival arrival = arrival_of(*it, port, opts);
            // A client that closed its side before its request was whole will send no more.
            const bool over = it->failed || (it->sent_all && arrival != Arrival::whole) ||
                              now >= deadline_of(*it, arrival);
            const bool placed =
                !it->failed &&
                (place_free() ||
                 (may_evict() && ((arrival == Arrival::whole && make_room_for_whole_request(slots, now, opts)) ||
                                  (over && evict_oldest_laggard(slots, now, opts)))));
            if (placed) {
                serve(it->fd, it->accepted, std::move(it->received));
            } else if (over) {
                ::close(it->fd);
            } else {
                ++it;
                continue;
            }
            it = newcomers.erase(it);
        }
    };

    std::vector<pollfd> fds;
    while (!stop.requested()) {
        constexpr std::size_t kFirstNewcomer = 3;
        fds.assign({{listener, POLLIN, 0}, {stop.wake_fd(), POLLIN, 0}, {link->wake_fd(), POLLIN, 0}});
        std::optional<Clock::time_point> next_deadline;
        for (const Newcomer& n : newcomers) {
            fds.push_back({n.reading() ? n.fd : -1, POLLIN, 0});
            const Clock::time_point d = deadline_of(n, arrival_of(n, port, opts));
            if (!next_deadline || d < *next_deadline) next_deadline = d;
        }
        int timeout = -1;
        if (next_deadline) {
            timeout = static_cast<int>(std::clamp<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(*next_deadline - Clock::now()).count(), 0, 60'000));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            pause_unless_stopped(stop, std::chrono::milliseconds(50));
            continue;
        }
        if (stop.requested()) break;
        if (fds[2].revents != 0) link->drain();
        for (std::size_t i = 0; i < newcomers.size(); ++i)
            if (fds[kFirstNewcomer + i].revents != 0) newcomers[i].read();
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // A failed accept changes nothing; one that will fail again at once (out
                // of descriptors) must not turn the loop into a spin.
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                    pause_unless_stopped(stop, std::chrono::milliseconds(50));
            } else if (place_free()) {
                serve(fd, Clock::now(), {});
            } else {
                if (newcomers.size() >= kNewcomersWaiting) {
                    // The one that has waited longest goes, sooner one still silent than one
                    // whose request is whole.
                    auto gone = std::ranges::find_if(newcomers, [&](const Newcomer& n) {
                        return arrival_of(n, port, opts) != Arrival::whole;
                    });
                    if (gone == newcomers.end()) gone = newcomers.begin();
                    ::close(gone->fd);
                    newcomers.erase(gone);
                }
                newcomers.push_back({fd, Clock::now(), {}});
                newcomers.back().read();  // a browser's request is usually here already
            }
        }
        settle(Clock::now());
    }
    for (const Newcomer& n : newcomers) ::close(n.fd);
    ::close(listener);
}

}  // namespace zephlin::bridge
