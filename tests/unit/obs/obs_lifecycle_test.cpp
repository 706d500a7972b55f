// Starting and stopping the overlay server: the port search, its fallback and a restart.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <random>

#include "obs/obs_fixture.h"
#include "support/loopback_client.h"

namespace zephlin::testing {
namespace {

using namespace std::chrono_literals;

// A plain listener that holds a loopback port, as another program would.
class PortHolder {
public:
    explicit PortHolder(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = loopback_address(port);
        held_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 1) == 0;
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    ~PortHolder() { ::close(fd_); }
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

TEST_F(ObsServerTest, TakesTheFirstFreePortElseOneTheSystemChooses) {
    // Three consecutive ports that this test can hold, away from the program's own range.
    std::mt19937 random(std::random_device{}());
    std::uint16_t base = 0;
    std::vector<std::unique_ptr<PortHolder>> holders;
    for (int attempt = 0; attempt < 200 && holders.size() < 3; ++attempt) {
        holders.clear();
        base = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(20000, 30000)(random));
        for (std::uint16_t p = base; p < base + 3; ++p) {
            holders.push_back(std::make_unique<PortHolder>(p));
            if (!holders.back()->held()) break;
        }
        if (!holders.back()->held()) holders.clear();
    }
    ASSERT_EQ(holders.size(), 3u);

    ObsServerOptions o = options();
    o.ports = {base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2)};
    {
        auto fallback = start_obs_server(o);
        ASSERT_TRUE(fallback) << fallback.error().message();
        EXPECT_NE(fallback->port(), 0);
        EXPECT_TRUE(fallback->port() < base || fallback->port() > base + 2) << fallback->port();
    }
    holders[1].reset();  // the middle one comes free
    auto middle = start_obs_server(o);
    ASSERT_TRUE(middle) << middle.error().message();
    EXPECT_EQ(middle->port(), base + 1);
}

TEST_F(ObsServerTest, RestartGetsTheSamePortBack) {
    start();
    const std::uint16_t first = port();
    {
        const auto stream = open_stream();
        ASSERT_TRUE(stream->read_until("event: state", 1s));
        EXPECT_TRUE(exchange(get("/obs")).starts_with("HTTP/1.1 200 OK\r\n"));
        stop_obs_server(server);
        EXPECT_FALSE(server.has_value());
        EXPECT_TRUE(stream->read_to_close(1s));  // stopping closes every connection
    }
    ObsServerOptions o = options();
    o.ports = {first};
    start(std::move(o));
    EXPECT_EQ(port(), first);
    EXPECT_TRUE(exchange(get("/obs")).starts_with("HTTP/1.1 200 OK\r\n"));
}

TEST_F(ObsServerTest, StartCopiesTheGateAndAStopOfAnEmptySlotDoesNothing) {
    std::optional<ObsServer> empty;
    stop_obs_server(empty);
    ObsServerOptions o = options();
    o.privacy = true;
    start(std::move(o));
    const auto stream = open_stream();
    ASSERT_TRUE(stream->read_until("{\"privacy\":true,\"paused\":false", 1s));
}

}  // namespace
}  // namespace zephlin::testing
