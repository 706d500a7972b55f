// Request-head reading shared by the program's loopback HTTP servers.
//
// The servers read raw bytes from non-blocking sockets; these helpers find where a head
// ends, check its text and split it into a request line and header fields. They take
// and return plain strings, so each server keeps its own rules on top (which headers it
// demands, which methods and paths it serves).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephlin::net {

inline constexpr std::string_view kHeadTerminator = "\r\n\r\n";

// The length of the head (through the first "\r\n\r\n"), or nothing while the
// terminator has not arrived yet. Bytes after the head are the caller's business.
std::optional<std::size_t> head_length(std::string_view received);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

bool ascii_iequals(std::string_view a, std::string_view b);
std::string ascii_lower(std::string_view text);

// Removes ASCII white space (space, tab, CR, LF, VT, FF) at both ends.
std::string_view trim_http_space(std::string_view text);

struct HttpHeader {
    std::string name;   // exactly as received: neither trimmed nor folded
    std::string value;  // trimmed
};

// One header line split at its first ":" (only the value trimmed); nothing when the line
// has no ":".
std::optional<HttpHeader> parse_header_line(std::string_view line);

struct HttpRequestHead {
    std::string method;
    std::string target;
    std::string version;
    std::vector<HttpHeader> headers;

    // Every value of the header `name` (compared without regard to ASCII case), in order.
    std::vector<std::string_view> values(std::string_view name) const;
};

enum class HeadError {
    not_utf8,          // the head is not valid UTF-8
    bad_request_line,  // not exactly "METHOD SP TARGET SP VERSION"
    bad_version,       // version other than HTTP/1.0 or HTTP/1.1
    bad_header_line,   // a header line without ":"
};

// Reads a complete head (as delimited by `head_length`) strictly: valid UTF-8; lines end
// with "\r\n"; the request line splits on single spaces into exactly three parts with the
// version "HTTP/1.0" or "HTTP/1.1"; every line up to the first empty one holds a ":".
std::expected<HttpRequestHead, HeadError> parse_request_head_strict(std::string_view head);

}  // namespace zephlin::net
