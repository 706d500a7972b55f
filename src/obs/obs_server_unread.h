// How many bytes written into a loopback TCP connection its reader has not taken yet.
//
// The kernel's own send queue (SIOCOUTQ) only holds what the peer's socket has not
// acknowledged; on loopback the peer acknowledges everything that fits into its receive
// buffer, so a client that never reads shows an empty send queue for a long time. The
// peer's socket is on this machine, though, and the socket diagnostics interface tells
// how much waits in its receive queue; the sum is what the reader has not read.
#pragma once

#include <cstddef>
#include <optional>

namespace zephlin {

class UnreadBytesProbe {
public:
    UnreadBytesProbe() = default;
    UnreadBytesProbe(const UnreadBytesProbe&) = delete;
    UnreadBytesProbe& operator=(const UnreadBytesProbe&) = delete;
    ~UnreadBytesProbe();

    // The bytes written on the connected IPv4 socket `fd` that its peer has not read:
    // our unacknowledged send queue plus, when the peer is a local socket the
    // diagnostics interface can see, the peer's receive queue. Nothing when even the
    // send queue cannot be read.
    std::optional<std::size_t> unread(int fd);

private:
    std::optional<std::size_t> peer_receive_queue(int fd);

    int netlink_ = -1;  // opened on first use; -2 once it proved unavailable
    unsigned sequence_ = 0;
};

}  // namespace zephlin
