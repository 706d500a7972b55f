#pragma once
// A listening TCP socket on 127.0.0.1 only, non-blocking and closed on exec; the local
// servers (the OBS overlay, the workshop bridge) take their listener from here.

#include <cstdint>
#include <expected>
#include <system_error>

namespace zephlin::net {

// Port 0 asks the system for a free port.
std::expected<int, std::error_code> bind_loopback(std::uint16_t port);

}  // namespace zephlin::net
