// Request heads as the workshop bridge receives them: whatever arrives, the verdict is
// one of the bridge's statuses; a request goes on only with exactly one Host naming
// the bridge, an Origin that is absent or allowed, and a length within the limit; and
// the answer's header block has no line the client's bytes could have added.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/bridge_http.h"
#include "fuzz_check.h"
#include "net/http_head.h"

using namespace zephlin;

namespace {

constexpr std::uint16_t kBridgePort = 27421;

std::optional<std::string> no_env(const char*) { return std::nullopt; }

void check_answer_head(const std::string& head, const bridge::BridgeAnswer& answer) {
    FUZZ_CHECK(head.starts_with("HTTP/1.1 "));
    FUZZ_CHECK(head.ends_with("\r\n\r\n"));
    // Every line ends with CRLF and holds no other CR or LF.
    std::size_t lines = 0;
    for (std::size_t at = 0; at < head.size();) {
        const std::size_t end = head.find("\r\n", at);
        FUZZ_CHECK(end != std::string::npos);
        const std::string_view line(head.data() + at, end - at);
        FUZZ_CHECK(line.find('\r') == std::string_view::npos && line.find('\n') == std::string_view::npos);
        at = end + 2;
        ++lines;
    }
    FUZZ_CHECK(lines <= 14);
    const std::string length = "Content-Length: " + std::to_string(answer.body ? answer.body->size() : 0) + "\r\n";
    FUZZ_CHECK(head.find(length) != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view received = fuzz::as_text(data, size);
    const auto length = net::head_length(received);
    const std::string_view head = length ? received.substr(0, *length) : received;

    const bridge::HeadVerdict verdict = bridge::check_bridge_head(head, kBridgePort, no_env);
    if (verdict.refusal) {
        const int status = verdict.refusal->status;
        FUZZ_CHECK(status == 400 || status == 403 || status == 413);
        FUZZ_CHECK(verdict.refusal->body.has_value());
        if (status != 413) FUZZ_CHECK(!verdict.head.origin);  // refusals echo no origin
    }
    const std::string response_head = bridge::bridge_response_head(
        verdict.refusal.value_or(bridge::BridgeAnswer{200, std::string("{}")}),
        verdict.head.origin ? std::optional<std::string_view>(*verdict.head.origin) : std::nullopt, no_env);
    check_answer_head(response_head, verdict.refusal.value_or(bridge::BridgeAnswer{200, std::string("{}")}));
    if (verdict.refusal) return 0;

    // Served: the strict reader took it, with one Host of ours and an allowed Origin.
    const auto parsed = net::parse_request_head_strict(head);
    FUZZ_CHECK(parsed.has_value());
    const auto hosts = parsed->values("host");
    FUZZ_CHECK(hosts.size() == 1 && bridge::is_host_allowed(hosts[0], kBridgePort));
    const auto origins = parsed->values("origin");
    FUZZ_CHECK(origins.size() <= 1);
    FUZZ_CHECK(bridge::is_origin_allowed(verdict.head.origin, no_env));
    FUZZ_CHECK(verdict.head.method == "OPTIONS" || verdict.head.content_length <= bridge::kMaxBodyBytes);
    FUZZ_CHECK(verdict.head.path.find('?') == std::string::npos);
    FUZZ_CHECK(parsed->target.starts_with(verdict.head.path));
    return 0;
}
