#include "obs/obs_requests.h"

#include <array>
#include <utility>

#include "base/ascii.h"
#include "net/http_head.h"

namespace zephlin {

namespace {

constexpr std::array<std::pair<std::string_view, ObsTarget>, 7> kPaths{{
    {"/obs", ObsTarget::page},
    {"/obs/events", ObsTarget::events},
    {"/obs/cat.css", ObsTarget::cat_css},
    {"/obs/obs.css", ObsTarget::obs_css},
    {"/obs/cat.js", ObsTarget::cat_js},
    {"/obs/obs.js", ObsTarget::obs_js},
    // The key caps' face, which cat.css names relative to itself.
    {"/obs/fonts/space-grotesk-latin-700.woff2", ObsTarget::font},
}};

std::string_view status_line(int status) {
    switch (status) {
        case 200: return "HTTP/1.1 200 OK";
        case 403: return "HTTP/1.1 403 Forbidden";
        case 404: return "HTTP/1.1 404 Not Found";
        case 405: return "HTTP/1.1 405 Method Not Allowed";
        default: return "HTTP/1.1 503 Service Unavailable";
    }
}

std::string head_lines(int status, std::string_view content_type,
                       std::optional<std::size_t> content_length) {
    std::string head;
    head.reserve(512);
    head.append(status_line(status)).append("\r\n");
    head.append("Content-Type: ").append(content_type).append("\r\n");
    if (content_length) head.append("Content-Length: ").append(std::to_string(*content_length)).append("\r\n");
    head.append("Connection: close\r\n");
    head.append("Cache-Control: no-store\r\n");
    head.append("Content-Security-Policy: ").append(kObsContentSecurityPolicy).append("\r\n");
    head.append("Cross-Origin-Resource-Policy: same-origin\r\n");
    head.append("X-Content-Type-Options: nosniff\r\n");
    head.append("\r\n");
    return head;
}

}  // namespace

ObsVerdict check_obs_request(std::string_view head, std::uint16_t port) {
    const auto parsed = net::parse_request_head_strict(head);
    if (!parsed) return {403, std::nullopt};

    const std::string port_text = std::to_string(port);
    const std::string host = "127.0.0.1:" + port_text;
    const std::string origin = "http://127.0.0.1:" + port_text;
    const auto hosts = parsed->values("host");
    if (hosts.size() != 1 || hosts[0] != host) return {403, std::nullopt};
    const auto origins = parsed->values("origin");
    if (origins.size() > 1 || (origins.size() == 1 && origins[0] != origin)) return {403, std::nullopt};
    for (std::string_view site : parsed->values("sec-fetch-site")) {
        if (ascii_iequals(site, "cross-site")) return {403, std::nullopt};
    }

    if (parsed->method != "GET") return {405, std::nullopt};
    for (const auto& [path, target] : kPaths) {
        if (parsed->target == path) return {200, target};
    }
    return {404, std::nullopt};
}

std::string_view obs_asset_key(ObsTarget target) {
    switch (target) {
        case ObsTarget::page: return "/obs/obs.html";
        case ObsTarget::cat_css: return "/cat.css";
        case ObsTarget::obs_css: return "/obs/obs.css";
        case ObsTarget::cat_js: return "/cat.js";
        case ObsTarget::obs_js: return "/obs/obs.js";
        case ObsTarget::font: return "/fonts/space-grotesk-latin-700.woff2";
        case ObsTarget::events: break;
    }
    return {};
}

std::string_view obs_content_type(ObsTarget target) {
    switch (target) {
        case ObsTarget::page: return "text/html; charset=utf-8";
        case ObsTarget::cat_css:
        case ObsTarget::obs_css: return "text/css; charset=utf-8";
        case ObsTarget::cat_js:
        case ObsTarget::obs_js: return "text/javascript; charset=utf-8";
        case ObsTarget::events: return "text/event-stream; charset=utf-8";
        case ObsTarget::font: return "font/woff2";
    }
    return {};
}

std::string obs_response(int status, std::string_view content_type, std::string_view body) {
    std::string out = head_lines(status, content_type, body.size());
    out.append(body);
    return out;
}

std::string obs_event_stream_head() {
    return head_lines(200, obs_content_type(ObsTarget::events), std::nullopt);
}

std::string obs_refusal(int status) {
    switch (status) {
        case 403: return obs_response(403, "text/plain", "Forbidden");
        case 404: return obs_response(404, "text/plain", "Not Found");
        case 405: return obs_response(405, "text/plain", "Method Not Allowed");
        default: return obs_response(503, "text/plain", "Too many OBS clients");
    }
}

}  // namespace zephlin
