#include "net/http_head.h"

#include <cstdint>

#include "base/ascii.h"
#include "base/utf8.h"

namespace zephlin::net {

std::optional<std::size_t> head_length(std::string_view received) {
    const std::size_t at = received.find(kHeadTerminator);
    if (at == std::string_view::npos) return std::nullopt;
    return at + kHeadTerminator.size();
}

namespace {

bool is_http_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// tchar: the bytes a method or a header name is made of.
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
        case '-': case '.': case '^': case '_': case '`': case '|': case '~':
            return true;
        default:
            return false;
    }
}

bool is_token(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!is_token_char(c)) return false;
    }
    return true;
}

bool is_control(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
}

bool is_visible_ascii(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b > 0x20 && b < 0x7F;
}

bool is_optional_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_optional_space(std::string_view text) {
    while (!text.empty() && is_optional_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_optional_space(text.back())) text.remove_suffix(1);
    return text;
}

std::expected<void, HeadError> read_request_line(std::string_view line, HttpRequestHead& out) {
    for (char c : line) {
        if (is_control(c)) return std::unexpected(HeadError::bad_request_line);
    }
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos) return std::unexpected(HeadError::bad_request_line);
    const std::size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
        return std::unexpected(HeadError::bad_request_line);
    }
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    // Two spaces in a row leave an empty part: that is a malformed line, not an empty method.
    if (method.empty() || target.empty() || version.empty()) return std::unexpected(HeadError::bad_request_line);
    if (!is_token(method)) return std::unexpected(HeadError::bad_method);
    for (char c : target) {
        if (!is_visible_ascii(c)) return std::unexpected(HeadError::bad_target);
    }
    if (version != "HTTP/1.0" && version != "HTTP/1.1") return std::unexpected(HeadError::bad_version);
    out.method = method;
    out.target = target;
    out.version = version;
    return {};
}

}  // namespace

std::string_view trim_http_space(std::string_view text) {
    while (!text.empty() && is_http_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_http_space(text.back())) text.remove_suffix(1);
    return text;
}

std::expected<HttpHeader, HeadError> parse_header_line(std::string_view line) {
    if (!line.empty() && is_optional_space(line.front())) return std::unexpected(HeadError::folded_line);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::unexpected(HeadError::bad_header_line);
    const std::string_view name = line.substr(0, colon);
    if (!is_token(name)) return std::unexpected(HeadError::bad_header_name);
    const std::string_view value = line.substr(colon + 1);
    for (char c : value) {
        if (is_control(c) && c != '\t') return std::unexpected(HeadError::bad_header_value);
    }
    return HttpHeader{std::string(name), std::string(trim_optional_space(value))};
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
    // Exactly one head: its first empty line is its end. A bare CR or LF elsewhere stays
    // inside a line, where the line's own checks refuse it as a control byte.
    const auto length = head_length(head);
    if (!length || *length != head.size()) return std::unexpected(HeadError::unterminated);
    head.remove_suffix(2);  // from here on every line, the last included, ends with CRLF

    auto next_line = [&head]() {
        const std::size_t end = head.find("\r\n");
        const std::string_view line = head.substr(0, end);
        head.remove_prefix(end + 2);
        return line;
    };

    HttpRequestHead out;
    if (auto ok = read_request_line(next_line(), out); !ok) return std::unexpected(ok.error());
    while (!head.empty()) {
        auto header = parse_header_line(next_line());
        if (!header) return std::unexpected(header.error());
        out.headers.push_back(std::move(*header));
    }
    return out;
}

std::string_view target_path(std::string_view target) {
    return target.substr(0, target.find('?'));
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    if (value.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

}  // namespace zephlin::net
