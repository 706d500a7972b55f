// Request-head reading shared by the program's loopback HTTP servers.
//
// The servers read raw bytes from non-blocking sockets; these helpers find where a head
// ends, check its text and split it into a request line and header fields. They take
// and return plain strings, so each server keeps its own rules on top (which headers it
// demands, which methods and paths it serves, how it answers a refusal).
//
// The grammar is HTTP/1.1's message syntax read strictly: no leniency that would let two
// readers of the same bytes disagree on where a header starts or what it says.
#pragma once

#include <cstddef>
#include <cstdint>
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


// Removes ASCII white space (space, tab, CR, LF, VT, FF) at both ends.
std::string_view trim_http_space(std::string_view text);

struct HttpHeader {
    std::string name;   // exactly as received (a token: never empty, no space)
    std::string value;  // without the spaces and tabs around it
};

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
    unterminated,      // it does not end with its first empty line
    bad_request_line,  // not exactly "METHOD SP TARGET SP VERSION", or a control byte in it
    bad_method,        // the method is not a token
    bad_target,        // the target holds a byte outside visible ASCII
    bad_version,       // version other than HTTP/1.0 or HTTP/1.1
    folded_line,       // a header line beginning with a space or tab (a continuation)
    bad_header_line,   // a header line without ":"
    bad_header_name,   // an empty name, or one with a byte outside the token set (space included)
    bad_header_value,  // a control byte other than tab in a value (CR, LF and NUL included)
};

// One header line (without its CRLF): "NAME:" OWS VALUE OWS, where NAME is a token and
// VALUE holds no control byte but tab. White space is never allowed before the colon:
// "Host : x" is refused rather than read as another header.
std::expected<HttpHeader, HeadError> parse_header_line(std::string_view line);

// Reads exactly one complete head, as delimited by `head_length` (it must end with its
// first "\r\n\r\n"): valid UTF-8; lines end with CRLF and hold no bare CR or LF; the
// request line is METHOD SP TARGET SP VERSION with a token method, a target of visible
// ASCII and the version "HTTP/1.0" or "HTTP/1.1"; then header lines as parse_header_line
// reads them, none a continuation of the one before.
std::expected<HttpRequestHead, HeadError> parse_request_head_strict(std::string_view head);

// The path of a request target: everything before its first "?" (the query is not part of it).
std::string_view target_path(std::string_view target);

// A Content-Length value: one or more ASCII digits and nothing else, within 64 bits.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace zephlin::net
