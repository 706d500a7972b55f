// What the overlay server answers to a request head, and the exact bytes of its answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zephlin {

enum class ObsTarget { page, cat_css, obs_css, cat_js, obs_js, events, font };

struct ObsVerdict {
    int status;                       // 200, 403, 404 or 405
    std::optional<ObsTarget> target;  // set with 200
};

// Checks one complete request head (through its blank line) for a server bound to `port`:
// 403 for a head the strict reader refuses (net/http_head.h), a missing, repeated or
// wrong Host, a repeated or foreign Origin, or a cross-site fetch (in any letter case);
// then 405 for any method but GET; then 404 for anything but the seven exact paths.
ObsVerdict check_obs_request(std::string_view head, std::uint16_t port);

// The embedded asset that answers a file target ("/obs/obs.html" for the page). The
// drawing engine and its stylesheet are the program's own "/cat.js" and "/cat.css".
std::string_view obs_asset_key(ObsTarget target);
std::string_view obs_content_type(ObsTarget target);

inline constexpr std::string_view kObsContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "connect-src 'self'; img-src 'self' data:; font-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
    "form-action 'none'";

// A whole response: head and body. Without a body length (the event stream) the head has
// no Content-Length and nothing follows it.
std::string obs_response(int status, std::string_view content_type, std::string_view body);
std::string obs_event_stream_head();

// The plain-text refusals: 403 "Forbidden", 404 "Not Found", 405 "Method Not Allowed",
// 503 "Too many OBS clients".
std::string obs_refusal(int status);

}  // namespace zephlin
