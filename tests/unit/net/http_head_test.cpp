#include "net/http_head.h"

#include <gtest/gtest.h>

#include <string>

namespace zephlin::net {
namespace {

TEST(HttpHead, LengthEndsAtTheFirstBlankLine) {
    EXPECT_EQ(head_length("GET / HTTP/1.1\r\nHost: a\r\n"), std::nullopt);
    EXPECT_EQ(head_length("GET / HTTP/1.1\r\n\r\n"), 18u);
    EXPECT_EQ(head_length("GET / HTTP/1.1\r\n\r\nbody\r\n\r\n"), 18u);
    EXPECT_EQ(head_length("GET / HTTP/1.1\n\n"), std::nullopt);
}

TEST(HttpHead, Utf8Validation) {
    struct Case { std::string bytes; bool valid; };
    const Case cases[] = {
        {"plain ascii", true},
        {"caf\xC3\xA9 \xE7\x8C\xAB \xF0\x9F\x90\x88", true},
        {"\xC3", false},                  // cut short
        {"\xC0\xAF", false},              // overlong "/"
        {"\xE0\x80\xAF", false},          // overlong, three bytes
        {"\xED\xA0\x80", false},          // surrogate
        {"\xF4\x90\x80\x80", false},      // above U+10FFFF
        {"\xFF", false},
        {"\x80", false},                  // lone continuation byte
        {std::string("nul\0ok", 6), true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(HttpHead, HeaderLineSplitsAtTheFirstColonAndTrimsTheValue) {
    const auto h = parse_header_line("Host:  127.0.0.1:27422 \t");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->name, "Host");
    EXPECT_EQ(h->value, "127.0.0.1:27422");
    const auto spaced = parse_header_line(" Host : x");
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->name, " Host ");  // another header than "Host"
    EXPECT_FALSE(parse_header_line("no colon here"));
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
        {"GET  / HTTP/1.1\r\n\r\n", HeadError::bad_request_line},   // two spaces
        {"GET / HTTP/1.1 \r\n\r\n", HeadError::bad_request_line},   // trailing space
        {"GET /\r\n\r\n", HeadError::bad_request_line},
        {"GET\t/ HTTP/1.1\r\n\r\n", HeadError::bad_request_line},
        {"GET / HTTP/2\r\n\r\n", HeadError::bad_version},
        {"GET / http/1.1\r\n\r\n", HeadError::bad_version},
        {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", HeadError::bad_header_line},
        {"GET / HTTP/1.1\nHost: a\r\n\r\n", HeadError::bad_request_line},  // bare LF ends no line
        {"GET /\xFF HTTP/1.1\r\n\r\n", HeadError::not_utf8},
        {"GET / HTTP/1.1\r\nX: \xC3\x28\r\n\r\n", HeadError::not_utf8},
    };
    for (const Case& c : cases) {
        const auto head = parse_request_head_strict(c.head);
        if (c.error) {
            ASSERT_FALSE(head) << c.head;
            EXPECT_EQ(head.error(), *c.error) << c.head;
        } else {
            EXPECT_TRUE(head) << c.head;
        }
    }
}

}  // namespace
}  // namespace zephlin::net
