#include "net/http_head.h"

#include <cstdint>

namespace zephlin::net {

std::optional<std::size_t> head_length(std::string_view received) {
    const std::size_t at = received.find(kHeadTerminator);
    if (at == std::string_view::npos) return std::nullopt;
    return at + kHeadTerminator.size();
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto b0 = static_cast<std::uint8_t>(bytes[i]);
        if (b0 < 0x80) { ++i; continue; }
        std::size_t len;
        std::uint32_t cp;
        std::uint32_t min;
        if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
        else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
        else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
        else return false;
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<std::uint8_t>(bytes[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_http_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
}  // namespace

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

std::string_view trim_http_space(std::string_view text) {
    while (!text.empty() && is_http_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_http_space(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<HttpHeader> parse_header_line(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // The name is taken as it stands: "Host : x" names another header than "Host".
    return HttpHeader{std::string(line.substr(0, colon)), std::string(trim_http_space(line.substr(colon + 1)))};
}

std::vector<std::string_view> HttpRequestHead::values(std::string_view name) const {
    std::vector<std::string_view> out;
    for (const HttpHeader& h : headers) {
        if (ascii_iequals(h.name, name)) out.emplace_back(h.value);
    }
    return out;
}

std::expected<HttpRequestHead, HeadError> parse_request_head_strict(std::string_view head) {
    if (!is_valid_utf8(head)) return std::unexpected(HeadError::not_utf8);

    auto next_line = [&head]() -> std::optional<std::string_view> {
        const std::size_t end = head.find("\r\n");
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view line = head.substr(0, end);
        head.remove_prefix(end + 2);
        return line;
    };

    const auto request_line = next_line();
    if (!request_line) return std::unexpected(HeadError::bad_request_line);
    HttpRequestHead out;
    {
        std::string_view rest = *request_line;
        std::vector<std::string_view> parts;
        for (;;) {
            const std::size_t sp = rest.find(' ');
            parts.push_back(rest.substr(0, sp));
            if (sp == std::string_view::npos) break;
            rest.remove_prefix(sp + 1);
        }
        if (parts.size() != 3) return std::unexpected(HeadError::bad_request_line);
        if (parts[2] != "HTTP/1.0" && parts[2] != "HTTP/1.1") {
            return std::unexpected(HeadError::bad_version);
        }
        out.method = parts[0];
        out.target = parts[1];
        out.version = parts[2];
    }
    while (const auto line = next_line()) {
        if (line->empty()) break;
        auto header = parse_header_line(*line);
        if (!header) return std::unexpected(HeadError::bad_header_line);
        out.headers.push_back(std::move(*header));
    }
    return out;
}

}  // namespace zephlin::net
