#include "net/http_head.h"

#include <gtest/gtest.h>

#include <string>

namespace zephlin::net {
namespace {

using namespace std::string_literals;

TEST(HttpHead, LengthEndsAtTheFirstBlankLine) {
    EXPECT_EQ(head_length("GET / HTTP/1.1\r\nHost: a\r\n"), std::nullopt);
    EXPECT_EQ(head_length("GET / HTTP/1.1\r\n\r\n"), 18u);
    EXPECT_EQ(head_length("GET / HTTP/1.1\r\n\r\nbody\r\n\r\n"), 18u);
    EXPECT_EQ(head_length("GET / HTTP/1.1\n\n"), std::nullopt);
}

TEST(HttpHead, HeaderLineSplitsAtTheFirstColonAndTrimsTheValue) {
    const auto h = parse_header_line("Host:  127.0.0.1:27422 \t");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->name, "Host");
    EXPECT_EQ(h->value, "127.0.0.1:27422");
    const auto inner = parse_header_line("X-List:a ,\tb:c");
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->value, "a ,\tb:c");  // space inside a value stays
    const auto empty = parse_header_line("X-Empty:");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->value, "");
}

TEST(HttpHead, StrictHeadReadsRequestLineAndHeaders) {
    const auto head = parse_request_head_strict(
        "GET /obs?x=1 HTTP/1.1\r\nHost: 127.0.0.1:1\r\nhost: other\r\nAccept: */*\r\n\r\n");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->method, "GET");
    EXPECT_EQ(head->target, "/obs?x=1");
    EXPECT_EQ(head->version, "HTTP/1.1");
    ASSERT_EQ(head->headers.size(), 3u);
    const auto hosts = head->values("HOST");
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0], "127.0.0.1:1");
    EXPECT_EQ(hosts[1], "other");
}

TEST(HttpHead, StrictHeadRefusals) {
    struct Case { std::string head; std::optional<HeadError> error; };
    const Case cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", std::nullopt},
        {"POST /x HTTP/1.1\r\nA: b\r\n\r\n", std::nullopt},
        {"M-SEARCH * HTTP/1.1\r\nX-\xC3\xA9: caf\xC3\xA9\r\n\r\n", HeadError::bad_header_name},
        {"GET / HTTP/1.1\r\nX: caf\xC3\xA9\tau lait\r\n\r\n", std::nullopt},  // UTF-8 and tab in a value
        // The request line.
        {"GET  / HTTP/1.1\r\n\r\n", HeadError::bad_request_line},   // two spaces
        {"GET / HTTP/1.1 \r\n\r\n", HeadError::bad_request_line},   // trailing space
        {" GET / HTTP/1.1\r\n\r\n", HeadError::bad_request_line},   // empty method
        {"GET  HTTP/1.1\r\n\r\n", HeadError::bad_request_line},     // empty target
        {"GET /\r\n\r\n", HeadError::bad_request_line},
        {"GET\t/ HTTP/1.1\r\n\r\n", HeadError::bad_request_line},
        {"\r\nGET / HTTP/1.1\r\n\r\n", HeadError::bad_request_line},  // empty line first
        {"GET /\r HTTP/1.1\r\n\r\n", HeadError::bad_request_line},   // bare CR
        {"GET /\0 HTTP/1.1\r\n\r\n"s, HeadError::bad_request_line},  // NUL
        {"GET / HTTP/1.1\nHost: a\r\n\r\n", HeadError::bad_request_line},  // bare LF ends no line
        {"G(T / HTTP/1.1\r\n\r\n", HeadError::bad_method},
        {"G\xC3\xA9T / HTTP/1.1\r\n\r\n", HeadError::bad_method},
        {"GET /caf\xC3\xA9 HTTP/1.1\r\n\r\n", HeadError::bad_target},
        {"GET / HTTP/2\r\n\r\n", HeadError::bad_version},
        {"GET / http/1.1\r\n\r\n", HeadError::bad_version},
        // Header lines.
        {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", HeadError::bad_header_line},
        {"GET / HTTP/1.1\r\n: empty name\r\n\r\n", HeadError::bad_header_name},
        {"GET / HTTP/1.1\r\nHost : a\r\n\r\n", HeadError::bad_header_name},  // space before the colon
        {"GET / HTTP/1.1\r\nX Y: a\r\n\r\n", HeadError::bad_header_name},
        {"GET / HTTP/1.1\r\nX\x01Y: a\r\n\r\n", HeadError::bad_header_name},
        {"GET / HTTP/1.1\r\nX-A: b\r\n folded\r\n\r\n", HeadError::folded_line},
        {"GET / HTTP/1.1\r\nX-A: b\r\n\tfolded\r\n\r\n", HeadError::folded_line},
        {"GET / HTTP/1.1\r\n Host: a\r\n\r\n", HeadError::folded_line},  // white space before the first header
        {"GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", HeadError::bad_header_value},  // bare CR
        {"GET / HTTP/1.1\r\nX: a\nb\r\n\r\n", HeadError::bad_header_value},  // bare LF
        {"GET / HTTP/1.1\r\nX: a\0b\r\n\r\n"s, HeadError::bad_header_value},
        {"GET / HTTP/1.1\r\nX: a\x7F\r\n\r\n", HeadError::bad_header_value},
        // Where the head ends.
        {"GET / HTTP/1.1\r\nHost: a\r\n", HeadError::unterminated},  // last line without its blank line
        {"GET / HTTP/1.1\r\nHost: a", HeadError::unterminated},
        {"GET / HTTP/1.1\r\n\r\nX: after\r\n\r\n", HeadError::unterminated},  // more than one head
        {"", HeadError::unterminated},
        {"GET /\xFF HTTP/1.1\r\n\r\n", HeadError::not_utf8},
        {"GET / HTTP/1.1\r\nX: \xC3\x28\r\n\r\n", HeadError::not_utf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.head));
        const auto head = parse_request_head_strict(c.head);
        if (c.error) {
            ASSERT_FALSE(head);
            EXPECT_EQ(head.error(), *c.error);
        } else {
            EXPECT_TRUE(head);
        }
    }
}

TEST(HttpHead, TargetPathAndContentLength) {
    EXPECT_EQ(target_path("/health?x=1?y"), "/health");
    EXPECT_EQ(target_path("/mcp"), "/mcp");
    EXPECT_EQ(target_path("?q"), "");
    const std::pair<std::string_view, std::optional<std::uint64_t>> lengths[] = {
        {"0", 0},
        {"2400000", 2400000},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},  // one past 64 bits
        {"", std::nullopt},
        {"+5", std::nullopt},
        {"-1", std::nullopt},
        {"5 ", std::nullopt},
        {"0x10", std::nullopt},
        {"1,2", std::nullopt},
    };
    for (const auto& [text, expected] : lengths) EXPECT_EQ(parse_content_length(text), expected) << text;
}

}  // namespace
}  // namespace zephlin::net
