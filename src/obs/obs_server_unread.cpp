#include "obs/obs_server_unread.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace zephlin {

UnreadBytesProbe::~UnreadBytesProbe() {
    if (netlink_ >= 0) ::close(netlink_);
}

std::optional<std::size_t> UnreadBytesProbe::unread(int fd) {
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0) return std::nullopt;
    std::size_t total = static_cast<std::size_t>(queued);
    if (const auto peer = peer_receive_queue(fd)) total += *peer;
    return total;
}

std::optional<std::size_t> UnreadBytesProbe::peer_receive_queue(int fd) {
    if (netlink_ == -2) return std::nullopt;
    if (netlink_ < 0) {
        netlink_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_SOCK_DIAG);
        if (netlink_ < 0) {
            netlink_ = -2;
            return std::nullopt;
        }
    }
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t local_len = sizeof local;
    socklen_t peer_len = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 || peer.sin_family != AF_INET) {
        return std::nullopt;
    }

    // One exact lookup of the peer's socket: its source is our peer, its destination us.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = peer.sin_port;
    message.request.id.idiag_dport = local.sin_port;
    message.request.id.idiag_src[0] = peer.sin_addr.s_addr;
    message.request.id.idiag_dst[0] = local.sin_addr.s_addr;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    message.header.nlmsg_seq = ++sequence_;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink_, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof message)) {
        return std::nullopt;
    }
    // The kernel answers an exact lookup while handling the request, so the reply is
    // already queued; a missing one counts as unknown rather than being waited for.
    // Replies to earlier lookups that came late are skipped by their sequence number.
    alignas(nlmsghdr) char reply[1024];
    for (;;) {
        const ssize_t n = ::recv(netlink_, reply, sizeof reply, MSG_DONTWAIT);
        if (n < static_cast<ssize_t>(sizeof(nlmsghdr))) return std::nullopt;
        const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
        if (!NLMSG_OK(header, static_cast<unsigned>(n))) return std::nullopt;
        if (header->nlmsg_seq != sequence_) continue;
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            return std::nullopt;  // an error reply: the peer is not a socket of this machine we can see
        }
        inet_diag_msg found;
        std::memcpy(&found, NLMSG_DATA(header), sizeof found);
        if (found.id.idiag_sport != peer.sin_port || found.id.idiag_dport != local.sin_port) return std::nullopt;
        return found.idiag_rqueue;
    }
}

}  // namespace zephlin
