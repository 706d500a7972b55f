#include "bridge/bridge_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "bridge/bridge_file_wallet.h"
#include "bridge_fixture.h"
#include "bridge_packs.h"
#include "support/test_support.h"
#include "wallet/wallet.h"

namespace zephlin {
namespace {

using testing::body_of;
using testing::has_header;
using testing::LoopbackClient;
using testing::RunningBridge;
using testing::status_of;
using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string request(std::string_view method, std::string_view target, std::string_view host,
                    std::optional<std::string_view> origin, std::string_view extra = "") {
    std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
    if (!host.empty()) out += "Host: " + std::string(host) + "\r\n";
    if (origin) out += "Origin: " + std::string(*origin) + "\r\n";
    return out + std::string(extra) + "\r\n";
}

TEST(BridgeServer, HostOriginMethodAndPathTable) {
    RunningBridge bridge;
    const std::string here = "127.0.0.1:" + std::to_string(bridge.port());
    const std::string named = "LocalHost:" + std::to_string(bridge.port());
    struct Case {
        std::string method, target, host;
        std::optional<std::string> origin;
        int status;
        std::string body;  // empty: not compared
        bool cors;
    };
    const std::string health = R"({"app":"Zephlin","mcp":"/mcp","ok":true,"version":"0.1.26"})";
    const Case cases[] = {
        // A client that is not a page: served, no CORS headers.
        {"GET", "/health", here, std::nullopt, 200, health, false},
        {"GET", "/health?probe=1", named, std::nullopt, 200, health, false},
        // Allowed origins, letter case aside; echoed as sent.
        {"GET", "/health", here, "http://LOCALHOST:4175", 200, health, true},
        {"GET", "/health", here, "https://www.zephlin.app", 200, health, true},
        // Nothing else is normalised.
        {"GET", "/health", here, "http://localhost:4175/", 403, R"({"error":"Origin not allowed","ok":false})", false},
        {"GET", "/health", here, "http://localhost:80", 403, "", false},
        {"GET", "/health", here, "null", 403, "", false},
        {"POST", "/mcp", here, "https://evil.example", 403, "", false},
        // Only the two loopback names with this port: no DNS rebinding.
        {"GET", "/health", "evil.example:" + std::to_string(bridge.port()), std::nullopt, 403,
         R"({"error":"Host not allowed","ok":false})", false},
        {"GET", "/health", "127.0.0.1", std::nullopt, 403, "", false},
        {"GET", "/health", "127.0.0.1:1", "http://localhost:4175", 403, "", false},
        {"GET", "/health", "", std::nullopt, 403, "", false},
        // Methods and paths, case included.
        {"get", "/health", here, std::nullopt, 404, R"({"error":"Not found","ok":false})", false},
        {"POST", "/health", here, std::nullopt, 404, "", false},
        {"GET", "/Health", here, std::nullopt, 404, "", false},
        {"DELETE", "/api/wallet", here, "http://127.0.0.1:4175", 404, "", true},
        {"GET", "/mcp", here, std::nullopt, 404, "", false},
        {"GET", "/api/wallet", here, std::nullopt, 200, "", false},
        // Preflight: any path, no body, the CORS headers when the origin is allowed.
        {"OPTIONS", "/api/apply-skin", here, "http://127.0.0.1:4175", 204, "", true},
        {"OPTIONS", "/anything", here, std::nullopt, 204, "", false},
        {"OPTIONS", "/api/apply-skin", here, "https://evil.example", 403, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target + " Host=" + c.host + " Origin=" + c.origin.value_or("-"));
        const std::string response = bridge.exchange(request(c.method, c.target, c.host, c.origin));
        EXPECT_EQ(status_of(response), c.status) << response;
        if (!c.body.empty()) {
            EXPECT_EQ(body_of(response), c.body);
        }
        EXPECT_EQ(has_header(response, "Access-Control-Allow-Origin: " + c.origin.value_or("")), c.cors);
        EXPECT_EQ(has_header(response, "Access-Control-Allow-Private-Network: true"), c.cors);
        EXPECT_TRUE(has_header(response, "Connection: close"));
        EXPECT_TRUE(has_header(response, "X-Content-Type-Options: nosniff"));
    }
}

TEST(BridgeServer, PreflightCarriesTheFiveCorsHeadersAndNoBody) {
    RunningBridge bridge;
    const std::string response = bridge.exchange(request("OPTIONS", "/api/apply-skin", "localhost:" + std::to_string(bridge.port()),
                                                         "http://Localhost:4175",
                                                         "Access-Control-Request-Method: POST\r\n"
                                                         "Access-Control-Request-Private-Network: true\r\n"));
    EXPECT_EQ(response,
              "HTTP/1.1 204 No Content\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\n"
              "Connection: close\r\nAccess-Control-Allow-Origin: http://Localhost:4175\r\n"
              "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\nAccess-Control-Allow-Headers: Content-Type\r\n"
              "Access-Control-Allow-Private-Network: true\r\nVary: Origin\r\nContent-Length: 0\r\n\r\n");
}

TEST(BridgeServer, WorkshopOriginVariableAddsOrigins) {
    auto options = RunningBridge::fast_options();
    options.env = [](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "ZEPHLIN_WORKSHOP_ORIGIN") return " http://a.test:1 ,, https://B.test ,";
        return std::nullopt;
    };
    RunningBridge bridge(options);
    const std::string here = "127.0.0.1:" + std::to_string(bridge.port());
    const std::pair<std::string, int> origins[] = {
        {"http://a.test:1", 200}, {"https://b.test", 200}, {"https://c.test", 403}, {"", 403}, {"http://a.test", 403}};
    for (const auto& [origin, status] : origins)
        EXPECT_EQ(status_of(bridge.exchange(request("GET", "/health", here, origin))), status) << origin;
}

TEST(BridgeServer, MalformedHeadsAreRefusedNeverServed) {
    RunningBridge bridge;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge.port()) + "\r\n";
    const std::pair<std::string, std::string> cases[] = {
        {"GET\r\n\r\n", R"({"ok":false})"},
        {"GET /health\r\n" + host + "\r\n", R"({"ok":false})"},
        {"GET /health HTTP/1.1\r\n" + host + "Origin: https://evil.example\r\nOrigin: http://localhost:4175\r\n\r\n",
         R"({"ok":false})"},
        {"GET /health HTTP/1.1\r\n" + host + host + "\r\n", R"({"ok":false})"},
        {"GET /health HTTP/1.1\r\n" + host + " Origin: https://evil.example\r\n\r\n", R"({"ok":false})"},
        {"GET /health HTTP/1.1\r\n" + host + "Origin : https://evil.example\r\n\r\n", R"({"ok":false})"},
        {"GET /health HTTP/1.1\r\n" + host + "X-Long: " + std::string(20000, 'a') + "\r\n\r\n",
         R"({"error":"Request head too large","ok":false})"},
    };
    for (const auto& [bytes, body] : cases) {
        SCOPED_TRACE(bytes.substr(0, 80));
        const std::string response = bridge.exchange(bytes);
        EXPECT_EQ(status_of(response), 400) << response;
        if (!body.empty()) {
            EXPECT_EQ(body_of(response), body);
        }
        EXPECT_FALSE(has_header(response, "Access-Control-Allow-Origin: http://localhost:4175"));
    }
}

TEST(BridgeServer, BodyLengthRules) {
    RunningBridge bridge;
    const std::string here = "127.0.0.1:" + std::to_string(bridge.port());
    const std::string mcp = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    auto post = [&](std::string_view length, std::string_view body) {
        return request("POST", "/mcp", here, std::nullopt, "Content-Length: " + std::string(length) + "\r\n") +
               std::string(body);
    };
    // The limit itself is accepted (and then read: the client stops short, so 400), one more is refused at once.
    EXPECT_EQ(body_of(bridge.exchange(post("2400000", "{}"))), R"({"error":"Incomplete body","ok":false})");
    EXPECT_EQ(body_of(bridge.exchange(post("2400001", ""))), R"({"error":"Payload too large","ok":false})");
    // A length that is not a decimal number counts as no body: the empty body is not JSON.
    EXPECT_NE(body_of(bridge.exchange(post("0x10", mcp))).find(R"("code":-32700)"), std::string::npos);
    // A body longer than declared: the rest is not part of the request.
    EXPECT_NE(body_of(bridge.exchange(post(std::to_string(mcp.size()), mcp + "GARBAGE"))).find(R"("tools":[)"),
              std::string::npos);
    // Two lengths would let two readers disagree on where the body ends.
    EXPECT_EQ(status_of(bridge.exchange(request("POST", "/mcp", here, std::nullopt,
                                                "Content-Length: 2\r\nContent-Length: 3\r\n") + "{}")), 400);
    // Pipelined requests: one answer, then the connection closes.
    const std::string get = request("GET", "/health", here, std::nullopt);
    const std::string response = bridge.exchange(get + get + get);
    EXPECT_EQ(response.find("HTTP/1.1 "), 0u);
    EXPECT_EQ(response.find("HTTP/1.1 ", 1), std::string::npos);
}

TEST(BridgeServer, SilentAndHalfSentClients) {
    RunningBridge bridge;
    const std::string here = "127.0.0.1:" + std::to_string(bridge.port());
    // Nothing sent, or no whole request line: closed without an answer.
    EXPECT_EQ(bridge.exchange(""), "");
    EXPECT_EQ(bridge.exchange("GET /heal"), "");
    EXPECT_EQ(bridge.exchange("GET /health HTTP/1.1\nHost: " + here + "\n\n"), "");  // bare line feeds
    // A head that stops halfway is refused, not served with the headers so far.
    EXPECT_EQ(status_of(bridge.exchange("GET /health HTTP/1.1\r\nHost: " + here + "\r\n")), 400);
    // A client that sends half its head and then shuts its side down.
    LoopbackClient client(bridge.port());
    client.send("GET /health HTTP/1.1\r\nHost: " + here + "\r\nOrigin: https://evil.example");
    ::shutdown(client.fd(), SHUT_WR);
    ASSERT_TRUE(client.read_to_close());
    EXPECT_EQ(status_of(client.received()), 400);
}

TEST(BridgeServer, SeventeenthConnectionIsClosedUntilOneEnds) {
    auto options = RunningBridge::fast_options();
    options.io_timeout = std::chrono::seconds(30);  // the sixteen stay until they close
    options.evict_after = std::chrono::hours(1);    // and none gives its place away
    RunningBridge bridge(options);
    std::vector<std::unique_ptr<LoopbackClient>> held;
    for (int i = 0; i < 16; ++i) held.push_back(std::make_unique<LoopbackClient>(bridge.port()));
    while (bridge.live() < 16) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    LoopbackClient refused(bridge.port());
    ASSERT_TRUE(refused.read_to_close());
    EXPECT_EQ(refused.received(), "");

    held.front()->close();  // one of the sixteen leaves
    while (bridge.live() > 15) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string response =
        bridge.exchange(request("GET", "/health", "127.0.0.1:" + std::to_string(bridge.port()), std::nullopt));
    EXPECT_EQ(status_of(response), 200);
}

TEST(BridgeServer, SilentConnectionsGiveTheirPlaceToANewcomer) {
    auto options = RunningBridge::fast_options();
    options.io_timeout = std::chrono::seconds(30);
    options.evict_after = std::chrono::milliseconds(0);
    RunningBridge bridge(options);
    std::vector<std::unique_ptr<LoopbackClient>> silent;
    for (int i = 0; i < 16; ++i) {
        silent.push_back(std::make_unique<LoopbackClient>(bridge.port()));
        silent.back()->send("GET /health HTTP/1.1\r\n");  // and nothing more
    }
    while (bridge.live() < 16) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string get = request("GET", "/health", "127.0.0.1:" + std::to_string(bridge.port()), std::nullopt);
    EXPECT_EQ(status_of(bridge.exchange(get)), 200);
    // The one that waited longest was closed, unanswered; the others still wait.
    ASSERT_TRUE(silent[0]->read_to_close());
    EXPECT_EQ(silent[0]->received(), "");
    while (bridge.live() > 15) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    silent[1]->drain_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(silent[1]->peer_closed());
    // With a place free again, the next newcomer takes it without closing anyone.
    EXPECT_EQ(status_of(bridge.exchange(get)), 200);
    silent[1]->drain_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(silent[1]->peer_closed());
    EXPECT_LE(bridge.live(), 16u);
}

// Clients that send a whole head and then trickle their body hold no place
// for long: the oldest of them gives way to a newcomer, the others wait on.
TEST(BridgeServer, SlowBodiesGiveTheirPlaceToANewcomer) {
    auto options = RunningBridge::fast_options();
    options.io_timeout = std::chrono::seconds(30);
    options.evict_after = std::chrono::milliseconds(0);
    RunningBridge bridge(options);
    const std::string here = "127.0.0.1:" + std::to_string(bridge.port());
    std::vector<std::unique_ptr<LoopbackClient>> slow;
    for (int i = 0; i < 16; ++i) {
        slow.push_back(std::make_unique<LoopbackClient>(bridge.port()));
        slow.back()->send("POST /api/sync-account HTTP/1.1\r\nHost: " + here +
                          "\r\nContent-Type: application/json\r\nContent-Length: 4000\r\n\r\n{");
    }
    while (bridge.live() < 16) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Each thread reads its head at once; give them a moment to be reading bodies.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (auto& client : slow) client->send("\"");  // a byte now and then

    const std::string get = request("GET", "/health", here, std::nullopt);
    EXPECT_EQ(status_of(bridge.exchange(get)), 200);
    ASSERT_TRUE(slow[0]->read_to_close());
    EXPECT_EQ(status_of(slow[0]->received()), 0);  // closed, never served
    while (bridge.live() > 15) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    slow[1]->drain_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(slow[1]->peer_closed());
    EXPECT_TRUE(bridge.host().applied.empty());
}

TEST(BridgeServer, StopEndsTheListenerAndWaitingConnections) {
    auto options = RunningBridge::fast_options();
    options.io_timeout = std::chrono::seconds(30);
    RunningBridge bridge(options);
    LoopbackClient waiting(bridge.port());
    while (bridge.live() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bridge.stop();  // does not wait for the 30 s
    EXPECT_EQ(bridge.live(), 0u);
    EXPECT_TRUE(waiting.read_to_close());
    LoopbackClient after(bridge.port());
    EXPECT_FALSE(after.connected());
}

TEST(BridgeServer, BindFailureLogsOneLineAfterTheLastAttempt) {
    RunningBridge taken;
    auto stop = std::make_shared<bridge::BridgeStop>();
    std::vector<std::string> log;
    bridge::BridgeOptions options;
    options.port = taken.port();
    options.bind_attempts = 3;
    options.bind_retry = std::chrono::milliseconds(10);
    options.log = [&log](const std::string& line) { log.push_back(line); };
    bool listened = false;
    options.listening = [&listened](std::uint16_t) { listened = true; };
    bridge::run_workshop_bridge({std::make_shared<testing::RecordingHost>(), std::make_shared<testing::EmptyWallet>(),
                                 std::make_shared<bridge::ConnectionCount>(0), stop},
                                options);
    EXPECT_FALSE(listened);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "workshop_bridge failed to bind 127.0.0.1:" + std::to_string(taken.port()) +
                          " after 3 tries: Address already in use");
}

// Forty clients send bodies a little faster than the slow-body rate, each reconnecting as
// soon as it is dropped; meanwhile a well-behaved client asks for /health forty times.
// A body still unfinished after a second is no browser's: it gives way.
TEST(BridgeServer, TricklingBodiesLeaveRoomForHealthUnderLoad) {
    auto options = RunningBridge::fast_options();
    options.io_timeout = 4s;
    RunningBridge bridge(options);
    const std::string here = "127.0.0.1:" + std::to_string(bridge.port());
    const std::string head = request("POST", "/mcp", here, std::nullopt, "Content-Length: 2400000\r\n");
    std::atomic<bool> done{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < 40; ++i)
        clients.emplace_back([&] {
            const std::string chunk(1100, ' ');  // every 100 ms: 11 KB/s
            while (!done) {
                LoopbackClient client(bridge.port());
                if (!client.connected()) {
                    std::this_thread::sleep_for(10ms);
                    continue;
                }
                bool open = client.send(head);
                while (open && !done) {
                    client.drain_for(100ms);
                    open = !client.peer_closed() && client.send(chunk);
                }
            }
        });
    std::this_thread::sleep_for(1500ms);  // every place is taken by now
    const std::string get = request("GET", "/health", here, std::nullopt);
    int answered = 0;
    for (int probe = 0; probe < 40; ++probe) {
        if (status_of(bridge.exchange(get, 3s)) == 200) ++answered;
        std::this_thread::sleep_for(100ms);
    }
    done = true;
    for (auto& c : clients) c.join();
    std::printf("/health answered %d of 40 beside 40 clients at 11 KB/s\n", answered);
    EXPECT_GE(answered, 36);
}

// Another program holds the wallet's lock: seventeen purchases at once all get their 402
// as soon as the first gives up, and /health answers all the while.
TEST(BridgeServer, PurchasesBehindAHeldWalletLockAnswerTogether) {
    testing::TempFolder dir;
    const std::filesystem::path sync = dir.path();
    WalletRecord rich;
    rich.copper = 1'000'000;
    rich.ugc_free_claimed = true;
    ASSERT_TRUE(save_wallet(sync, rich));
    const int held = ::open((sync / "wallet.json.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    auto options = RunningBridge::fast_options();
    options.io_timeout = 4s;
    RunningBridge bridge(options, std::make_shared<testing::RecordingHost>(),
                         std::make_shared<bridge::FileBridgeWallet>([sync] { return sync; }));
    const std::string here = "127.0.0.1:" + std::to_string(bridge.port());

    struct Outcome {
        int status = 0;
        SteadyClock::duration took{};
    };
    std::vector<Outcome> outcomes(17);
    std::atomic<int> waiting{17};
    std::vector<std::thread> buyers;
    const auto start = SteadyClock::now();
    for (int i = 0; i < 17; ++i)
        buyers.emplace_back([&, i] {
            const std::string body = testing::skin_body("comm_" + std::to_string(i), R"(,"likes":50)");
            const std::string post = request("POST", "/api/apply-skin", here, std::nullopt,
                                             "Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
            const std::string response = bridge.exchange(post, 15s);
            outcomes[i] = {status_of(response), SteadyClock::now() - start};
            --waiting;
        });
    std::atomic<int> health_asked{0}, health_answered{0};
    std::this_thread::sleep_for(200ms);  // the purchases are in
    std::thread health([&] {
        const std::string get = request("GET", "/health", here, std::nullopt);
        while (waiting > 0) {
            ++health_asked;
            if (status_of(bridge.exchange(get, 3s)) == 200) ++health_answered;
            std::this_thread::sleep_for(100ms);
        }
    });
    for (auto& b : buyers) b.join();
    health.join();
    ::close(held);

    int answered = 0;
    SteadyClock::duration slowest{};
    for (const auto& o : outcomes) {
        if (o.status == 402) ++answered;
        slowest = std::max(slowest, o.took);
    }
    std::printf("%d of 17 purchases answered 402, the last after %lld ms; /health answered %d of %d\n", answered,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()),
                health_answered.load(), health_asked.load());
    EXPECT_EQ(answered, 17);
    EXPECT_LT(slowest, 6s);
    EXPECT_EQ(health_answered.load(), health_asked.load());
    EXPECT_GE(health_asked.load(), 10);
    EXPECT_EQ(load_wallet(sync)->copper, 1'000'000u);
}

}  // namespace
}  // namespace zephlin
