#pragma once
// The workshop bridge's HTTP rules, apart from its sockets: which origins and
// hosts may talk to it, what a received head says, and the exact bytes of an
// answer. Pure functions, so the socket code, the tests and the fuzz target
// share them.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "net/http_client.h"

namespace zephlin::bridge {

inline constexpr std::uint16_t kBridgePort = 27421;
inline constexpr std::uint64_t kMaxBodyBytes = 2'400'000;
// A browser's head is a few hundred bytes; this leaves room for long cookies.
inline constexpr std::size_t kMaxHeadBytes = 16 * 1024;
inline constexpr std::string_view kWorkshopOriginVariable = "ZEPHLIN_WORKSHOP_ORIGIN";

// The workshop site's pages may call the bridge from these origins (compared
// without regard to ASCII letter case, nothing else normalised), plus every
// origin listed in ZEPHLIN_WORKSHOP_ORIGIN (comma-separated, read at every check).
bool is_origin_allowed(std::optional<std::string_view> origin, const net::EnvLookup& env = net::process_env);

// Only "127.0.0.1:PORT" and "localhost:PORT" (letter case aside): a page of any
// other name, even one that resolves to this machine, is not served.
bool is_host_allowed(std::string_view host, std::uint16_t port);

// One answer: status, and a JSON body (none for 204).
struct BridgeAnswer {
    int status = 200;
    std::optional<std::string> body;
    bool operator==(const BridgeAnswer&) const = default;
};

// The compact JSON text of an answer object (members sorted); {} when the value
// cannot be written.
std::string bridge_json(const Json& value);
BridgeAnswer json_answer(int status, const Json& value);
// {"error": text, "ok": false}
BridgeAnswer error_answer(int status, std::string_view error);

// What the routes need of a request head that passed every check.
struct BridgeHead {
    std::string method;
    std::string path;                   // the target up to its first "?"
    std::optional<std::string> origin;  // as received (trimmed)
    std::uint64_t content_length = 0;   // a value that is not a decimal number counts as 0
};

// What a received head comes to: the request, or the answer that refuses it.
// `head.origin` is what the answer may echo in CORS headers: a refusal for the
// host or the origin, or of a malformed head, echoes nothing.
struct HeadVerdict {
    BridgeHead head;
    std::optional<BridgeAnswer> refusal;
};

// Reads one complete head (through its first blank line) and checks it: a head
// the strict reader refuses is 400 {"ok":false}; so is one with more than one
// Host, Origin or Content-Length, so no two readers can disagree on which one
// counts. Then the Host and the Origin (403), then the declared length (413,
// except for OPTIONS, which reads no body).
HeadVerdict check_bridge_head(std::string_view head, std::uint16_t port, const net::EnvLookup& env = net::process_env);

// The answer bytes: the header block, then the body. CORS headers are added when
// `origin` is given and allowed (tested again here), echoing it unchanged.
std::string bridge_response_head(const BridgeAnswer& answer, std::optional<std::string_view> origin,
                                 const net::EnvLookup& env = net::process_env);

std::string_view reason_phrase(int status);

}  // namespace zephlin::bridge
