// The overlay under load: idle and half-sent connections, streams whose clients stopped
// reading, and a full server, against clients that send their heads at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "obs/obs_fixture.h"
#include "obs/obs_server_unread.h"

namespace zephlin::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(UnreadBytesProbe, CountsWhatThePeerHasNotRead) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback_address(0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    LoopbackClient reader(ntohs(addr.sin_port));
    const int writer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(writer, 0);

    UnreadBytesProbe probe;
    EXPECT_EQ(probe.unread(writer), 0u);
    const std::string block(1000, 'x');
    ASSERT_EQ(::send(writer, block.data(), block.size(), MSG_NOSIGNAL), 1000);
    ASSERT_TRUE(reader.read_until(std::string(1000, 'x'), 2s));
    EXPECT_EQ(probe.unread(writer), 0u);  // all read
    ASSERT_EQ(::send(writer, block.data(), 300, MSG_NOSIGNAL), 300);
    std::optional<std::size_t> unread;
    for (int i = 0; i < 100 && unread != 300u; ++i) {  // the bytes cross loopback at once, but not in zero time
        unread = probe.unread(writer);
        if (unread != 300u) std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(unread, 300u);  // sitting in the reader's queue, not in ours
    ::close(writer);
    ::close(listener);
}

TEST_F(ObsServerTest, IdleConnectionsGiveWayToACompleteHead) {
    ObsServerOptions o = options();
    o.timings.request_deadline = 10s;
    o.timings.busy_head_deadline = 10s;  // only the eviction is at work here
    start(std::move(o));
    std::vector<std::unique_ptr<LoopbackClient>> idle;
    for (int i = 0; i < 24; ++i) {
        idle.push_back(std::make_unique<LoopbackClient>(port()));
        if (i % 8 == 7) idle.back()->drain_for(50ms);  // accepted in this order, 8 per cycle
    }
    const std::string answer = exchange(get("/obs"));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_TRUE(idle.front()->read_to_close(2s));  // the oldest gave up its slot, without an answer
    EXPECT_EQ(idle.front()->received(), "");
    EXPECT_FALSE(idle.back()->peer_closed());
}

TEST_F(ObsServerTest, FullServerWithoutWaitingHeadsClosesTheNewcomer) {
    ObsServerOptions o = options();
    o.limits = {1, 1};
    start(std::move(o));
    const auto stream = open_stream();
    ASSERT_TRUE(stream->received().starts_with("HTTP/1.1 200 OK\r\n"));
    LoopbackClient newcomer(port());
    newcomer.send(get("/obs"));
    EXPECT_TRUE(newcomer.read_to_close(2s));
    EXPECT_EQ(newcomer.received(), "");  // refused for the cap: a plain close
    EXPECT_TRUE(stream->read_until(": heartbeat", 2s));  // the stream goes on
}

TEST_F(ObsServerTest, HalfSentHeadsGetTheShortDeadlineOnlyWhenSlotsRunShort) {
    ObsServerOptions o = options();
    o.timings.request_deadline = 20s;
    o.timings.busy_head_deadline = 200ms;
    start(std::move(o));
    const std::string half = "GET /obs HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n";

    std::vector<std::unique_ptr<LoopbackClient>> early;
    for (int i = 0; i < 4; ++i) {
        early.push_back(std::make_unique<LoopbackClient>(port()));
        early.back()->send(half);
    }
    early.back()->drain_for(600ms);  // few connections: the long deadline holds
    for (const auto& c : early) EXPECT_FALSE(c->peer_closed());

    // Twenty open connections: those past the short deadline go, until slots are free again.
    std::vector<std::unique_ptr<LoopbackClient>> late;
    for (int i = 0; i < 16; ++i) {
        late.push_back(std::make_unique<LoopbackClient>(port()));
        late.back()->send(half);
    }
    for (const auto& c : early) {
        EXPECT_TRUE(c->read_to_close(5s));  // long before the 20 s deadline
        EXPECT_EQ(c->received(), "");
    }
    late.back()->drain_for(600ms);
    for (const auto& c : late) EXPECT_FALSE(c->peer_closed());
}

TEST_F(ObsServerTest, StreamWhoseClientStopsReadingIsDropped) {
    ObsServerOptions o = options();
    o.timings.heartbeat_after = 100ms;
    o.timings.drop_after = 600ms;
    start(std::move(o));
    const auto reading = open_stream();
    const auto stalled = open_stream();
    // Heartbeats keep coming and the kernel takes every one of them, but the stalled
    // client reads none.
    reading->drain_for(1500ms);
    EXPECT_FALSE(reading->peer_closed());
    EXPECT_TRUE(stalled->read_to_close(3s));
    EXPECT_NE(stalled->received().find("event: state"), std::string::npos);  // what it was sent is intact
    reading->drain_for(300ms);
    EXPECT_FALSE(reading->peer_closed());
    {
        std::lock_guard lock(server->shared().mutex);
        EXPECT_EQ(server->shared().clients, 1u);
    }
}

// Connections that keep coming back: `idle` send nothing, `half` send part of a head.
class Flood {
public:
    Flood(std::uint16_t port, int idle, int half) : port_(port) {
        half_head_ = "GET /obs HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
        for (int i = 0; i < idle + half; ++i) fds_.push_back({-1, i >= idle});
        thread_ = std::thread([this] { run(); });
    }
    ~Flood() {
        stop_ = true;
        thread_.join();
        for (const Slot& s : fds_) {
            if (s.fd >= 0) ::close(s.fd);
        }
    }
    std::uint64_t reconnects() const { return reconnects_; }

private:
    struct Slot {
        int fd;
        bool half;
    };

    void connect_slot(Slot& s) {
        s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in addr = loopback_address(port_);
        ::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);  // in progress
        ++reconnects_;
    }

    void run() {
        for (Slot& s : fds_) connect_slot(s);
        std::vector<bool> sent(fds_.size(), false);
        while (!stop_) {
            std::vector<pollfd> polls;
            for (const Slot& s : fds_) polls.push_back({s.fd, POLLIN | POLLOUT, 0});
            ::poll(polls.data(), polls.size(), 10);
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                Slot& s = fds_[i];
                if (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) {  // closed by the server: come back
                    ::close(s.fd);
                    connect_slot(s);
                    sent[i] = false;
                } else if (s.half && !sent[i] && (polls[i].revents & POLLOUT)) {
                    ::send(s.fd, half_head_.data(), half_head_.size(), MSG_NOSIGNAL);
                    sent[i] = true;
                }
            }
            if (std::none_of(fds_.begin(), fds_.end(), [](const Slot& s) { return s.half; })) {
                std::this_thread::sleep_for(1ms);
            }
        }
    }

    std::uint16_t port_;
    std::string half_head_;
    std::vector<Slot> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> reconnects_{0};
    std::thread thread_;
};

TEST_F(ObsServerTest, WellBehavedClientsAreServedUnderAFlood) {
    ObsServerOptions o = options();
    o.timings.request_deadline = 3s;
    o.timings.drop_after = 1s;
    start(std::move(o));
    // Eight streams whose clients never read, opened once.
    std::vector<std::unique_ptr<LoopbackClient>> stalled;
    for (int i = 0; i < 8; ++i) stalled.push_back(open_stream());
    Flood flood(port(), 100, 200);

    // A client descheduled between its connect and its send looks idle to the server for
    // that while, and the flood can take its slot; like a browser, it asks once more.
    constexpr int kRequests = 20;
    int served = 0;
    int asked_again = 0;
    std::vector<double> latencies;
    for (int i = 0; i < kRequests; ++i) {
        const auto asked = Clock::now();
        for (int attempt = 0; attempt < 2; ++attempt) {
            LoopbackClient client(port());
            client.send(get("/obs"));
            const bool closed = client.read_to_close(10s);
            if (closed && client.received().starts_with("HTTP/1.1 200 OK\r\n")) {
                ++served;
                latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
                break;
            }
            if (!closed || !client.received().empty()) break;  // anything but a plain close is a fault
            ++asked_again;
        }
    }
    // The overlay's own stream gets its slot once the stalled ones are dropped.
    bool streaming = false;
    const auto overlay_asked = Clock::now();
    for (int attempt = 0; attempt < 40 && !streaming; ++attempt) {
        LoopbackClient overlay(port());
        overlay.send(get("/obs/events"));
        streaming = overlay.read_until("event: state", 5s);
        if (!streaming) std::this_thread::sleep_for(250ms);  // the page's retry
    }
    const double overlay_ms = std::chrono::duration<double, std::milli>(Clock::now() - overlay_asked).count();

    EXPECT_EQ(served, kRequests);
    EXPECT_TRUE(streaming);
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies.empty() ? 0 : latencies[latencies.size() / 2];
    const double worst = latencies.empty() ? 0 : latencies.back();
    std::printf("flood: %d/%d page requests served (%d asked again), median %.0f ms, worst %.0f ms; "
                "stream after %.0f ms; %llu flood connects\n",
                served, kRequests, asked_again, median, worst, overlay_ms,
                static_cast<unsigned long long>(flood.reconnects()));
    RecordProperty("served", served);
}

}  // namespace
}  // namespace zephlin::testing
