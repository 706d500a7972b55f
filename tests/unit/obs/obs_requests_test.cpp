// Requests against a running overlay server over loopback: what each head is answered with.
#include <gtest/gtest.h>

#include <string>

#include "obs/obs_fixture.h"
#include "obs/obs_requests.h"
#include "shell/asset_table.h"

namespace zephlin::testing {
namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

constexpr std::string_view kSecurityLines =
    "Connection: close\r\n"
    "Cache-Control: no-store\r\n"
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "connect-src 'self'; img-src 'self' data:; font-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'\r\n"
    "Cross-Origin-Resource-Policy: same-origin\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "\r\n";

TEST(ObsResponses, PolicyIsTheFixedText) {
    EXPECT_EQ(kObsContentSecurityPolicy.size(), 191u);
}

TEST_F(ObsServerTest, RequestTable) {
    start();
    struct Case {
        const char* what;
        std::string request;  // "$P" stands for the bound port
        std::string status_line;
        std::string body;
    };
    const std::string page = fake_obs_assets().at("/obs/obs.html");
    const Case cases[] = {
        {"good request", "GET /obs HTTP/1.1\r\nHost: 127.0.0.1:$P\r\n\r\n", "HTTP/1.1 200 OK", page},
        {"HTTP/1.0", "GET /obs HTTP/1.0\r\nHost: 127.0.0.1:$P\r\n\r\n", "HTTP/1.1 200 OK", page},
        {"header names in any case, values trimmed",
         "GET /obs HTTP/1.1\r\nhOsT:   127.0.0.1:$P \t\r\nORIGIN: http://127.0.0.1:$P\r\n"
         "Sec-Fetch-Site: same-origin\r\n\r\n", "HTTP/1.1 200 OK", page},
        {"bytes after the head are ignored",
         "GET /obs HTTP/1.1\r\nHost: 127.0.0.1:$P\r\n\r\nGARBAGE", "HTTP/1.1 200 OK", page},
        {"missing Host", "GET /obs HTTP/1.1\r\nAccept: */*\r\n\r\n", "HTTP/1.1 403 Forbidden", "Forbidden"},
        {"doubled Host", "GET /obs HTTP/1.1\r\nHost: 127.0.0.1:$P\r\nHost: 127.0.0.1:$P\r\n\r\n",
         "HTTP/1.1 403 Forbidden", "Forbidden"},
        {"space before the colon: no Host", "GET /obs HTTP/1.1\r\nHost : 127.0.0.1:$P\r\n\r\n",
         "HTTP/1.1 403 Forbidden", "Forbidden"},
        {"Host by name", "GET /obs HTTP/1.1\r\nHost: localhost:$P\r\n\r\n", "HTTP/1.1 403 Forbidden", "Forbidden"},
        {"Host without port", "GET /obs HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 403 Forbidden", "Forbidden"},
        {"Host with another port", "GET /obs HTTP/1.1\r\nHost: 127.0.0.1:$P0\r\n\r\n",
         "HTTP/1.1 403 Forbidden", "Forbidden"},
        {"foreign Origin", "GET /obs HTTP/1.1\r\nHost: 127.0.0.1:$P\r\nOrigin: http://evil.example\r\n\r\n",
         "HTTP/1.1 403 Forbidden", "Forbidden"},
        {"Origin by name", "GET /obs HTTP/1.1\r\nHost: 127.0.0.1:$P\r\nOrigin: http://localhost:$P\r\n\r\n",
         "HTTP/1.1 403 Forbidden", "Forbidden"},
        {"doubled Origin",
         "GET /obs HTTP/1.1\r\nHost: 127.0.0.1:$P\r\nOrigin: http://127.0.0.1:$P\r\nOrigin: http://127.0.0.1:$P\r\n\r\n",
         "HTTP/1.1 403 Forbidden", "Forbidden"},
        {"cross-site fetch", "GET /obs/events HTTP/1.1\r\nHost: 127.0.0.1:$P\r\nSec-Fetch-Site: cross-site\r\n\r\n",
         "HTTP/1.1 403 Forbidden", "Forbidden"},
        {"POST", "POST /obs HTTP/1.1\r\nHost: 127.0.0.1:$P\r\nContent-Length: 2\r\n\r\nhi",
         "HTTP/1.1 405 Method Not Allowed", "Method Not Allowed"},
        {"lower-case method", "get /obs HTTP/1.1\r\nHost: 127.0.0.1:$P\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed", "Method Not Allowed"},
        {"POST from a foreign origin: headers first",
         "POST /obs HTTP/1.1\r\nHost: 127.0.0.1:$P\r\nOrigin: http://evil.example\r\n\r\n",
         "HTTP/1.1 403 Forbidden", "Forbidden"},
        {"query string", "GET /obs?x=1 HTTP/1.1\r\nHost: 127.0.0.1:$P\r\n\r\n", "HTTP/1.1 404 Not Found", "Not Found"},
        {"trailing slash", "GET /obs/ HTTP/1.1\r\nHost: 127.0.0.1:$P\r\n\r\n", "HTTP/1.1 404 Not Found", "Not Found"},
        {"capitals", "GET /OBS HTTP/1.1\r\nHost: 127.0.0.1:$P\r\n\r\n", "HTTP/1.1 404 Not Found", "Not Found"},
        {"dot segment", "GET /obs/../obs HTTP/1.1\r\nHost: 127.0.0.1:$P\r\n\r\n", "HTTP/1.1 404 Not Found", "Not Found"},
        {"absolute form", "GET http://127.0.0.1:$P/obs HTTP/1.1\r\nHost: 127.0.0.1:$P\r\n\r\n",
         "HTTP/1.1 404 Not Found", "Not Found"},
        {"the engine's purr", "GET /obs/cat-purr-real.wav HTTP/1.1\r\nHost: 127.0.0.1:$P\r\n\r\n",
         "HTTP/1.1 404 Not Found", "Not Found"},
        {"the font outside /obs", "GET /fonts/space-grotesk-latin-700.woff2 HTTP/1.1\r\nHost: 127.0.0.1:$P\r\n\r\n",
         "HTTP/1.1 404 Not Found", "Not Found"},
        {"the engine outside /obs", "GET /cat.js HTTP/1.1\r\nHost: 127.0.0.1:$P\r\n\r\n",
         "HTTP/1.1 404 Not Found", "Not Found"},
        {"two spaces in the request line", "GET  /obs HTTP/1.1\r\nHost: 127.0.0.1:$P\r\n\r\n",
         "HTTP/1.1 403 Forbidden", "Forbidden"},
        {"request line of two parts", "GET /obs\r\nHost: 127.0.0.1:$P\r\n\r\n", "HTTP/1.1 403 Forbidden", "Forbidden"},
        {"unknown version", "GET /obs HTTP/2.0\r\nHost: 127.0.0.1:$P\r\n\r\n", "HTTP/1.1 403 Forbidden", "Forbidden"},
        {"header line without colon", "GET /obs HTTP/1.1\r\nHost: 127.0.0.1:$P\r\njunk\r\n\r\n",
         "HTTP/1.1 403 Forbidden", "Forbidden"},
        {"non-UTF-8 header value", "GET /obs HTTP/1.1\r\nHost: 127.0.0.1:$P\r\nX-Name: \xC0\xAF\r\n\r\n",
         "HTTP/1.1 403 Forbidden", "Forbidden"},
        {"non-UTF-8 path", "GET /obs\xFF HTTP/1.1\r\nHost: 127.0.0.1:$P\r\n\r\n", "HTTP/1.1 403 Forbidden", "Forbidden"},
        {"cross-site fetch in capitals",
         "GET /obs/events HTTP/1.1\r\nHost: 127.0.0.1:$P\r\nSec-Fetch-Site: Cross-Site\r\n\r\n",
         "HTTP/1.1 403 Forbidden", "Forbidden"},
        {"folded header line", "GET /obs HTTP/1.1\r\nHost: 127.0.0.1:$P\r\nX-A: b\r\n c\r\n\r\n",
         "HTTP/1.1 403 Forbidden", "Forbidden"},
        {"empty header name", "GET /obs HTTP/1.1\r\nHost: 127.0.0.1:$P\r\n: x\r\n\r\n", "HTTP/1.1 403 Forbidden",
         "Forbidden"},
        {"bare CR in a value", "GET /obs HTTP/1.1\r\nHost: 127.0.0.1:$P\r\nX: a\rb\r\n\r\n",
         "HTTP/1.1 403 Forbidden", "Forbidden"},
        {"NUL in a value", std::string("GET /obs HTTP/1.1\r\nHost: 127.0.0.1:$P\r\nX: a") + '\0' + "b\r\n\r\n",
         "HTTP/1.1 403 Forbidden", "Forbidden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string request = replace_all(c.request, "$P", std::to_string(port()));
        const std::string answer = exchange(request);
        EXPECT_TRUE(answer.starts_with(c.status_line + "\r\n")) << answer;
        const std::size_t body = answer.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos) << answer;
        EXPECT_EQ(answer.substr(body + 4), c.body);
    }
}

TEST_F(ObsServerTest, ExactResponseHeads) {
    start();
    EXPECT_EQ(exchange(get("/nothing")),
              std::string("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n") +
                  std::string(kSecurityLines) + "Not Found");
    EXPECT_EQ(exchange(get("/obs/obs.css")),
              std::string("HTTP/1.1 200 OK\r\nContent-Type: text/css; charset=utf-8\r\nContent-Length: 14\r\n") +
                  std::string(kSecurityLines) + "body{margin:0}");

    const auto stream = open_stream();
    const std::string& received = stream->received();
    EXPECT_EQ(received.substr(0, received.find("\r\n\r\n") + 4),
              std::string("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n") +
                  std::string(kSecurityLines));
}

TEST_F(ObsServerTest, EveryFileHasItsType) {
    start();
    const std::pair<const char*, const char*> files[] = {
        {"/obs", "text/html; charset=utf-8"},
        {"/obs/cat.css", "text/css; charset=utf-8"},
        {"/obs/obs.css", "text/css; charset=utf-8"},
        {"/obs/cat.js", "text/javascript; charset=utf-8"},
        {"/obs/obs.js", "text/javascript; charset=utf-8"},
        {"/obs/fonts/space-grotesk-latin-700.woff2", "font/woff2"},
    };
    for (const auto& [path, type] : files) {
        SCOPED_TRACE(path);
        const std::string answer = exchange(get(path));
        EXPECT_NE(answer.find(std::string("\r\nContent-Type: ") + type + "\r\n"), std::string::npos) << answer;
    }
    EXPECT_TRUE(exchange(get("/obs/cat.js")).ends_with("\r\n\r\nwindow.Wexmoor={};"));
}

TEST_F(ObsServerTest, ServesTheOverlayCompiledIntoTheProgram) {
    ObsServerOptions o = options();
    o.assets = embedded_obs_assets();
    start(std::move(o));
    EXPECT_NE(exchange(get("/obs")).find("<title>Zephlin OBS Source</title>"), std::string::npos);
    EXPECT_NE(exchange(get("/obs/obs.js")).find("new EventSource('/obs/events')"), std::string::npos);
    // The engine, its stylesheet and the key caps' face are the very ones the program's windows load.
    for (const char* name : {"cat.js", "cat.css", "fonts/space-grotesk-latin-700.woff2"}) {
        SCOPED_TRACE(name);
        const auto own = embedded_assets().get(std::string("/") + name);
        ASSERT_TRUE(own.has_value());
        const std::string answer = exchange(get(std::string("/obs/") + name));
        EXPECT_TRUE(answer.ends_with("\r\n\r\n" + *own)) << answer.substr(0, 200);
    }
}

TEST_F(ObsServerTest, OversizedHeadIsClosedWithoutAnswer) {
    start();
    LoopbackClient client(port());
    client.send("GET /obs HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\nX-Pad: " +
                std::string(9000, 'a'));
    EXPECT_TRUE(client.read_to_close());
    EXPECT_EQ(client.received(), "");
}

TEST_F(ObsServerTest, HeadNearTheLimitIsStillRead) {
    start();
    std::string request = get("/obs", "X-Pad: " + std::string(8000, 'a') + "\r\n");
    ASSERT_LE(request.size(), 8192u);
    EXPECT_TRUE(exchange(request).starts_with("HTTP/1.1 200 OK\r\n"));
}

TEST_F(ObsServerTest, SlowHeadIsClosedAtTheDeadline) {
    ObsServerOptions o = options();
    o.timings.request_deadline = std::chrono::milliseconds(300);
    start(std::move(o));
    LoopbackClient slow(port());
    slow.send("GET /obs HTTP/1.1\r\n");
    EXPECT_TRUE(slow.read_to_close());
    EXPECT_EQ(slow.received(), "");
}

TEST_F(ObsServerTest, HeadArrivingInPiecesIsAnswered) {
    start();
    LoopbackClient pieces(port());
    pieces.send("GET /obs HT");
    pieces.drain_for(std::chrono::milliseconds(50));
    pieces.send("TP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n");
    pieces.drain_for(std::chrono::milliseconds(50));
    pieces.send("\r\n");
    EXPECT_TRUE(pieces.read_to_close());
    EXPECT_TRUE(pieces.received().starts_with("HTTP/1.1 200 OK\r\n"));
}

}  // namespace
}  // namespace zephlin::testing
