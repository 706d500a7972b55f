// Request heads as the overlay server receives them: the strict head reader keeps only
// what its grammar allows and reads its own output back alike, and the overlay's verdict
// is 200 only for a GET of one of its paths with exactly one Host naming it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "net/http_head.h"
#include "obs/obs_requests.h"

using namespace zephlin;

namespace {

constexpr std::uint16_t kObsPort = 27422;

bool is_token(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F) return false;
        if (std::string_view("\"(),/:;<=>?@[\\]{}").find(c) != std::string_view::npos) return false;
    }
    return true;
}

void check_head(const net::HttpRequestHead& head) {
    FUZZ_CHECK(is_token(head.method));
    FUZZ_CHECK(!head.target.empty());
    for (char c : head.target) {
        const auto b = static_cast<unsigned char>(c);
        FUZZ_CHECK(b > 0x20 && b < 0x7F);
    }
    FUZZ_CHECK(head.version == "HTTP/1.0" || head.version == "HTTP/1.1");
    for (const net::HttpHeader& h : head.headers) {
        FUZZ_CHECK(is_token(h.name));
        for (char c : h.value) {
            const auto b = static_cast<unsigned char>(c);
            FUZZ_CHECK(c == '\t' || (b >= 0x20 && b != 0x7F));
        }
        if (!h.value.empty()) {
            FUZZ_CHECK(h.value.front() != ' ' && h.value.front() != '\t');
            FUZZ_CHECK(h.value.back() != ' ' && h.value.back() != '\t');
        }
    }
}

std::string write_head(const net::HttpRequestHead& head) {
    std::string out = head.method + " " + head.target + " " + head.version + "\r\n";
    for (const net::HttpHeader& h : head.headers) out += h.name + ": " + h.value + "\r\n";
    return out + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view received = fuzz::as_text(data, size);
    // The server hands over what arrived up to the first blank line; without one it keeps
    // waiting, and the reader must refuse such a fragment if it ever gets it.
    const auto length = net::head_length(received);
    const std::string_view head = length ? received.substr(0, *length) : received;
    const auto parsed = net::parse_request_head_strict(head);
    if (!length) FUZZ_CHECK(!parsed);

    if (parsed) {
        check_head(*parsed);
        const auto again = net::parse_request_head_strict(write_head(*parsed));
        FUZZ_CHECK(again);
        FUZZ_CHECK(again->method == parsed->method && again->target == parsed->target &&
                   again->version == parsed->version && again->headers.size() == parsed->headers.size());
        for (std::size_t i = 0; i < parsed->headers.size(); ++i) {
            FUZZ_CHECK(again->headers[i].name == parsed->headers[i].name);
            FUZZ_CHECK(again->headers[i].value == parsed->headers[i].value);
        }
    }

    const ObsVerdict verdict = check_obs_request(head, kObsPort);
    FUZZ_CHECK(verdict.status == 200 || verdict.status == 403 || verdict.status == 404 || verdict.status == 405);
    FUZZ_CHECK((verdict.status == 200) == verdict.target.has_value());
    if (!parsed) FUZZ_CHECK(verdict.status == 403);
    if (verdict.status != 200) return 0;

    const auto hosts = parsed->values("host");
    FUZZ_CHECK(hosts.size() == 1 && hosts[0] == "127.0.0.1:27422");
    const auto origins = parsed->values("origin");
    FUZZ_CHECK(origins.empty() || (origins.size() == 1 && origins[0] == "http://127.0.0.1:27422"));
    FUZZ_CHECK(parsed->method == "GET");
    FUZZ_CHECK(parsed->target == "/obs" || parsed->target.starts_with("/obs/"));
    FUZZ_CHECK(*verdict.target == ObsTarget::events || !obs_asset_key(*verdict.target).empty());
    return 0;
}
