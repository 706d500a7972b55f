#include "bridge/bridge_http.h"

#include <array>

#include "base/ascii.h"
#include "net/http_head.h"

namespace zephlin::bridge {

namespace {

// The local development server of the workshop site, and the site itself.
constexpr std::array<std::string_view, 5> kBuiltInOrigins = {
    "http://127.0.0.1:4175",  "http://localhost:4175",        "https://zephlin.app",
    "https://www.zephlin.app", "https://workshop.zephlin.app",
};

// At most one value of a header: nothing when absent, an error when repeated.
std::expected<std::optional<std::string_view>, int> single_value(const net::HttpRequestHead& head,
                                                                 std::string_view name) {
    const auto values = head.values(name);
    if (values.size() > 1) return std::unexpected(0);
    if (values.empty()) return std::nullopt;
    return values.front();
}

}  // namespace

bool is_origin_allowed(std::optional<std::string_view> origin, const net::EnvLookup& env) {
    if (!origin) return true;  // not a browser page (a command-line client, an assistant)
    for (std::string_view allowed : kBuiltInOrigins)
        if (ascii_iequals(*origin, allowed)) return true;
    const auto extra = env ? env(kWorkshopOriginVariable.data()) : std::nullopt;
    if (!extra) return false;
    std::string_view rest = *extra;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view piece = net::trim_http_space(rest.substr(0, comma));
        if (!piece.empty() && ascii_iequals(*origin, piece)) return true;
        if (comma == std::string_view::npos) return false;
        rest.remove_prefix(comma + 1);
    }
}

bool is_host_allowed(std::string_view host, std::uint16_t port) {
    std::string suffix = ":";
    suffix += std::to_string(port);
    return ascii_iequals(host, "127.0.0.1" + suffix) || ascii_iequals(host, "localhost" + suffix);
}

std::string bridge_json(const Json& value) {
    try {
        return write_compact(value);
    } catch (const std::exception&) {
        return "{}";
    }
}

BridgeAnswer json_answer(int status, const Json& value) { return {status, bridge_json(value)}; }

BridgeAnswer error_answer(int status, std::string_view error) {
    return json_answer(status, Json{{"error", std::string(error)}, {"ok", false}});
}

HeadVerdict check_bridge_head(std::string_view head, std::uint16_t port, const net::EnvLookup& env) {
    HeadVerdict out;
    const auto refuse = [&out](BridgeAnswer answer) {
        out.refusal = std::move(answer);
        return std::move(out);
    };
    const auto parsed = net::parse_request_head_strict(head);
    if (!parsed) return refuse(json_answer(400, Json{{"ok", false}}));
    const auto host = single_value(*parsed, "host");
    const auto origin = single_value(*parsed, "origin");
    const auto length = single_value(*parsed, "content-length");
    if (!host || !origin || !length) return refuse(json_answer(400, Json{{"ok", false}}));

    out.head.method = parsed->method;
    out.head.path = std::string(net::target_path(parsed->target));
    if (!*host || !is_host_allowed(**host, port)) return refuse(error_answer(403, "Host not allowed"));
    if (!is_origin_allowed(*origin, env)) return refuse(error_answer(403, "Origin not allowed"));
    if (*origin) out.head.origin = std::string(**origin);
    if (*length) out.head.content_length = net::parse_content_length(**length).value_or(0);
    if (out.head.method != "OPTIONS" && out.head.content_length > kMaxBodyBytes)
        return refuse(error_answer(413, "Payload too large"));
    return out;
}

std::string_view reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 413: return "Payload Too Large";
        case 500: return "Internal Server Error";
        default: return "Error";
    }
}

std::string bridge_response_head(const BridgeAnswer& answer, std::optional<std::string_view> origin,
                                 const net::EnvLookup& env) {
    std::string head;
    head.reserve(512);
    head.append("HTTP/1.1 ").append(std::to_string(answer.status)).append(" ").append(reason_phrase(answer.status));
    head.append("\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\nConnection: close\r\n");
    if (origin && is_origin_allowed(origin, env)) {
        head.append("Access-Control-Allow-Origin: ").append(*origin).append("\r\n");
        head.append("Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n");
        head.append("Access-Control-Allow-Headers: Content-Type\r\n");
        // Chromium asks before a public page may reach a loopback address.
        head.append("Access-Control-Allow-Private-Network: true\r\n");
        head.append("Vary: Origin\r\n");
    }
    if (answer.body) {
        head.append("Content-Type: application/json; charset=utf-8\r\n");
        head.append("Content-Length: ").append(std::to_string(answer.body->size())).append("\r\n\r\n");
    } else {
        head.append("Content-Length: 0\r\n\r\n");
    }
    return head;
}

}  // namespace zephlin::bridge
