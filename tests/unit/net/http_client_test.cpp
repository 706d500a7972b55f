#include "net/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "net/http_client_test_server.h"
#include "net/loopback_base.h"

namespace zephlin::net {
namespace {

using testing::LoopbackHttpServer;

using testing::env_of;

HttpResult post(HttpTransport& t, std::string url, std::string body = "{}") {
    return http_post(t, url, 2048, std::nullopt, std::move(body));
}

TEST(HttpClient, UrlRulesDecideSchemeHostPortAndPath) {
    struct Case {
        std::string url;
        bool post;
        std::string error;  // empty: sent
        bool secure = true;
        std::string host = {};
        uint16_t port = 0;
        std::string path = {};
    };
    const Case cases[] = {
        {"https://example.test", false, "", true, "example.test", 443, "/"},
        {"https://example.test/a/b?x=1&y=%20", false, "", true, "example.test", 443, "/a/b?x=1&y=%20"},
        {"https://example.test:8443/p", false, "", true, "example.test:8443", 443, "/p"},
        {"http://127.0.0.1:8080/api", true, "", false, "127.0.0.1", 8080, "/api"},
        {"http://localhost/api", true, "", false, "localhost", 80, "/api"},
        {"http://localhost:+81", true, "", false, "localhost", 81, "/"},
        // A plain GET reaches only a loopback test base, as loopback_test_base reads it.
        {"http://127.0.0.1:8080/api/holiday", false, "", false, "127.0.0.1", 8080, "/api/holiday"},
        {"http://localhost/api", false, "", false, "localhost", 80, "/api"},
        {"http://localhost:+81/", false, "unsupported scheme"},
        {"http://localhost:0/", false, "unsupported scheme"},
        {"http://example.test/api", false, "unsupported scheme"},
        {"http://127.0.0.1:8080@example.test/", false, "unsupported scheme"},
        {"ftp://example.test/", true, "unsupported scheme"},
        {"HTTPS://example.test/", false, "unsupported scheme"},
        {"http://example.test/api", true, "not loopback"},
        {"http://127.0.0.2:80/", true, "not loopback"},
        {"http://localhost:0/", true, "invalid port"},
        {"http://localhost:99999/", true, "invalid port"},
        {"http://localhost:/", true, "invalid port"},
        {"http://localhost:8a/", true, "invalid port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        RecordedTransport t;
        t.queue_ok("ok");
        auto r = c.post ? post(t, c.url) : http_get(t, c.url, 100);
        if (!c.error.empty()) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
            EXPECT_EQ(t.count(), 0u);
            continue;
        }
        ASSERT_TRUE(r) << r.error();
        ASSERT_EQ(t.count(), 1u);
        auto x = t.exchanges()[0];
        EXPECT_EQ(x.secure, c.secure);
        EXPECT_EQ(x.host, c.host);
        EXPECT_EQ(x.port, c.port);
        EXPECT_EQ(x.path, c.path);
        EXPECT_EQ(x.post, c.post);
    }
}

TEST(HttpClient, MethodDecidesHeaderTimeoutsAndAcceptedStatus) {
    RecordedTransport t;
    t.queue(TransportReply{204, ""});
    t.queue(TransportReply{204, ""});
    t.queue(TransportReply{302, ""});
    t.queue(TransportReply{0, ""});
    t.queue_ok("body");

    auto post204 = post(t, "https://s.test/api", "{\"a\":1}");
    ASSERT_TRUE(post204);
    EXPECT_EQ(*post204, "");
    EXPECT_EQ(http_get(t, "https://s.test/", 10).error(), "server answered 204");
    EXPECT_EQ(post(t, "https://s.test/api").error(), "server answered 302");
    EXPECT_EQ(post(t, "https://s.test/api").error(), "server answered 0");
    HttpRequest r{"https://s.test/x", 10, "proxy.test:3128", "{}", 1400, nullptr};
    EXPECT_EQ(*http_request(t, r), "body");

    auto x = t.exchanges();
    EXPECT_EQ(x[0].headers, std::vector<std::string>{"Content-Type: application/json"});
    EXPECT_EQ(x[0].body, "{\"a\":1}");
    EXPECT_EQ(x[0].timeouts.resolve_ms, 10000u);
    EXPECT_EQ(x[0].timeouts.receive_ms, 10000u);
    EXPECT_EQ(x[0].user_agent, "Zephlin/0.1.26");
    EXPECT_EQ(x[1].headers, std::vector<std::string>{"Cache-Control: no-cache"});
    EXPECT_EQ(x[1].timeouts.resolve_ms, 15000u);
    EXPECT_EQ(x[1].timeouts.connect_ms, 15000u);
    EXPECT_EQ(x[1].timeouts.send_ms, 30000u);
    EXPECT_EQ(x[1].timeouts.receive_ms, 60000u);
    EXPECT_EQ(x[4].timeouts.resolve_ms, 1400u);
    EXPECT_EQ(x[4].timeouts.receive_ms, 1400u);
    EXPECT_EQ(x[4].proxy, "proxy.test:3128");
    EXPECT_EQ(x[4].reply_cap, 10u);
}

TEST(HttpClient, EnvProxyTakesTheFirstUsableHostAndPort) {
    struct Case {
        std::map<std::string, std::string> env;
        std::optional<std::string> proxy;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{{"HTTPS_PROXY", "  http://proxy.test:3128/ "}}, "proxy.test:3128"},
        {{{"HTTPS_PROXY", "http://proxy.test:3128///"}}, "proxy.test:3128"},
        {{{"HTTPS_PROXY", "socks5://p:1080"}, {"ALL_PROXY", "all.test:8080"}}, "all.test:8080"},
        {{{"HTTPS_PROXY", "proxy.test"}}, std::nullopt},
        {{{"HTTPS_PROXY", "   "}, {"https_proxy", "lower.test:1"}}, "lower.test:1"},
        {{{"HTTPS_PROXY", "bad\xff:1"}, {"all_proxy", "a.test:2"}}, "a.test:2"},
        {{{"https_proxy", "h.test:1"}, {"ALL_PROXY", "a.test:2"}}, "h.test:1"},
    };
    for (const auto& c : cases) EXPECT_EQ(env_proxy(env_of(c.env)), c.proxy);
}

TEST(HttpClient, RetriesThroughTheEnvironmentsProxyOnlyAfterAConnectionFailure) {
    auto env = env_of({{"HTTPS_PROXY", "proxy.test:3128"}});
    struct Case {
        std::string first_error;
        bool retried;
    };
    for (const Case& c : {Case{"could not connect", true}, Case{"request failed (7)", true},
                          Case{"server answered 500", false}, Case{"download interrupted", false}}) {
        SCOPED_TRACE(c.first_error);
        RecordedTransport get, post_t;
        get.queue(std::unexpected(c.first_error));
        get.queue_ok("via proxy");
        post_t.queue(std::unexpected(c.first_error));
        post_t.queue_ok("{\"ok\":true}");
        auto g = http_get_retrying_proxy(get, "https://s.test/latest.json", 100, env);
        auto p = http_post_retrying_proxy(post_t, "https://s.test/api", "{}", env);
        EXPECT_EQ(get.count(), c.retried ? 2u : 1u);
        EXPECT_EQ(post_t.count(), c.retried ? 2u : 1u);
        if (c.retried) {
            EXPECT_EQ(*g, "via proxy");
            EXPECT_EQ(get.exchanges()[0].proxy, std::nullopt);
            EXPECT_EQ(get.exchanges()[1].proxy, "proxy.test:3128");
            EXPECT_EQ(post_t.exchanges()[1].proxy, "proxy.test:3128");
            EXPECT_EQ(post_t.exchanges()[1].reply_cap, 2048u);
        } else {
            EXPECT_EQ(g.error(), c.first_error);
            EXPECT_EQ(p.error(), c.first_error);
        }
    }
    // No usable proxy, or a plain loopback request: the first error stands.
    RecordedTransport none;
    EXPECT_EQ(http_get_retrying_proxy(none, "https://s.test/", 10, env_of({})).error(), "could not connect");
    EXPECT_EQ(none.count(), 1u);
    RecordedTransport plain;
    EXPECT_EQ(http_post_retrying_proxy(plain, "http://127.0.0.1:9/api", "{}", env).error(), "could not connect");
    EXPECT_EQ(plain.count(), 1u);
    EXPECT_EQ(http_get_retrying_proxy(plain, "http://127.0.0.1:9/api", 10, env).error(), "could not connect");
    EXPECT_EQ(plain.count(), 2u);
}

TEST(LoopbackTestBase, AcceptsOnlyTheLoopbackInterface) {
    struct Case {
        std::string text;
        std::optional<std::string> base;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:65535", "http://127.0.0.1:65535"},
        {"http://localhost", "http://localhost"},
        {"http://localhost/", "http://localhost"},
        {"http://localhost:1", "http://localhost:1"},
        {"http://127.0.0.1:/", std::nullopt},
        {"http://127.0.0.1:0", std::nullopt},
        {"http://127.0.0.1:65536", std::nullopt},
        {"http://127.0.0.1:80a", std::nullopt},
        {"http://127.0.0.1:+80", std::nullopt},
        {"http://localhost/api", std::nullopt},
        {"http://localhost:8080//", std::nullopt},
        {"https://127.0.0.1:8080", std::nullopt},
        {"http://example.test", std::nullopt},
        {"http://localhost.example.test", std::nullopt},
        {"http://127.0.0.1.example.test:80", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(loopback_test_base(c.text), c.base) << c.text;
}

// ---- the libcurl transport against a loopback server ----

TEST(CurlTransport, PostsJsonWithOnlyTheRequiredHeaders) {
    LoopbackHttpServer server([](const auto&) { return LoopbackHttpServer::response(200, "{\"ok\":true}"); });
    auto r = post(curl_transport(), server.base() + "/api/leaderboard/submit?x=1", "{\"seq\":1}");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "{\"ok\":true}");
    auto req = server.requests().at(0);
    EXPECT_EQ(req.body, "{\"seq\":1}");
    EXPECT_EQ(req.head.substr(0, req.head.find("\r\n")), "POST /api/leaderboard/submit?x=1 HTTP/1.1");
    EXPECT_NE(req.head.find("\r\nUser-Agent: Zephlin/0.1.26"), std::string::npos);
    EXPECT_NE(req.head.find("\r\nContent-Type: application/json"), std::string::npos);
    EXPECT_EQ(req.head.find("Accept:"), std::string::npos);
    EXPECT_EQ(req.head.find("Expect:"), std::string::npos);
}

TEST(CurlTransport, StatusAndReplyCapRules) {
    struct Case {
        std::string reply;
        uint64_t cap;
        HttpResult expected;
    };
    const Case cases[] = {
        {LoopbackHttpServer::response(200, "12345"), 5, "12345"},
        {LoopbackHttpServer::response(200, "123456"), 5, std::unexpected("download is larger than expected")},
        {LoopbackHttpServer::response(204, ""), 5, ""},
        {LoopbackHttpServer::response(500, "oops, a long error page"), 5, std::unexpected("server answered 500")},
        {LoopbackHttpServer::response(302, "", "Location: /elsewhere\r\n"), 5, std::unexpected("server answered 302")},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n12", 50,
         std::unexpected("download interrupted")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        LoopbackHttpServer server([&](const auto&) { return c.reply; });
        auto r = http_post(curl_transport(), server.base() + "/p", c.cap, std::nullopt, "{}");
        EXPECT_EQ(r, c.expected);
        EXPECT_EQ(server.requests().size(), 1u);  // never follows the redirect
    }
}

TEST(CurlTransport, ConnectionRefusedIsARequestFailure) {
    int port;
    { LoopbackHttpServer gone([](const auto&) { return std::string(); }); port = gone.port(); }
    auto r = post(curl_transport(), "http://127.0.0.1:" + std::to_string(port) + "/p");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("request failed (", 0), 0u) << r.error();
}

// A server that holds its reply until the test ends.
struct HeldServer {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    LoopbackHttpServer server{[this](const auto&) {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
        return LoopbackHttpServer::response(200, "late");
    }};
    ~HeldServer() {
        { std::lock_guard lock(m); release = true; }
        cv.notify_all();
    }
};

TEST(CurlTransport, QuietReplyEndsAtTheReceiveTimeout) {
    HeldServer held;
    HttpRequest r{held.server.base() + "/p", 100, std::nullopt, "{}", 300, nullptr};
    auto start = std::chrono::steady_clock::now();
    auto result = http_request(curl_transport(), r);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result, HttpResult(std::unexpected("request failed (28)")));
    EXPECT_LT(took, std::chrono::seconds(3));
}

TEST(CurlTransport, CancelEndsARequestInFlightAtOnce) {
    HeldServer held;
    HttpCancel cancel;
    HttpRequest r{held.server.base() + "/p", 100, std::nullopt, "{}", std::nullopt, &cancel};
    std::thread canceller([&] {
        held.server.wait_for_requests(1);
        cancel.cancel();
    });
    auto start = std::chrono::steady_clock::now();
    auto result = http_request(curl_transport(), r);
    auto took = std::chrono::steady_clock::now() - start;
    canceller.join();
    EXPECT_EQ(result, HttpResult(std::unexpected("request failed (42)")));
    EXPECT_LT(took, std::chrono::seconds(2));
    // Once cancelled, later requests do not reach the network.
    EXPECT_EQ(http_request(curl_transport(), r), HttpResult(std::unexpected("request failed (42)")));
    EXPECT_EQ(held.server.requests().size(), 1u);
}

}  // namespace
}  // namespace zephlin::net
