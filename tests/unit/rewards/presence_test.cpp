#include "rewards/presence.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "base/version.h"
#include "net/http_client_test_server.h"

namespace zephlin {
namespace {

using testing::LoopbackHttpServer;
using testing::RecordedHttpRequest;

using testing::env_of;

// Gives the queued first bytes; fails when none is left.
class ByteRandom : public RandomSource {
public:
    std::deque<uint8_t> firsts;
    int fill(std::span<uint8_t> out) override {
        if (firsts.empty()) return EIO;
        std::fill(out.begin(), out.end(), uint8_t(0));
        out[0] = firsts.front();
        firsts.pop_front();
        return 0;
    }
};

constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";

TEST(Presence, BodiesListTheirMembersInOrder) {
    const std::string v = std::string(kVersion);
    EXPECT_EQ(presence_ping_body(kId), R"({"s":")" + std::string(kId) + R"(","v":")" + v + R"("})");
    EXPECT_EQ(draw_metric_body(kId, "bonus", "rare", 7, 35),
              R"({"app":"cat","kind":"bonus","rarity":"rare","s":")" + std::string(kId) +
                  R"(","total":7,"unlocked":35,"v":")" + v + R"("})");
    EXPECT_EQ(draw_metric_body(kId, std::nullopt, std::nullopt, 0, 0),
              R"({"app":"cat","s":")" + std::string(kId) + R"(","total":0,"unlocked":0,"v":")" + v + R"("})");
}

TEST(Presence, TestBaseAndPeriodComeOnlyFromSaneValues) {
    const std::string service(net::kServiceBase);
    struct BaseCase {
        std::optional<std::string> variable;
        std::string base;
    };
    for (const auto& c : {BaseCase{std::nullopt, service}, BaseCase{"http://127.0.0.1:8123/", "http://127.0.0.1:8123"},
                          BaseCase{"http://localhost:9", "http://localhost:9"}, BaseCase{"http://example.com", service},
                          BaseCase{"https://127.0.0.1:8123", service}, BaseCase{"http://127.0.0.1:8123/api", service}}) {
        std::map<std::string, std::string> values;
        if (c.variable) values["ZEPHLIN_PRESENCE_TEST_BASE"] = *c.variable;
        EXPECT_EQ(presence_base(env_of(values)), c.base) << c.variable.value_or("(unset)");
    }
    struct PeriodCase {
        std::string text;
        std::optional<uint32_t> seconds;
    };
    for (const auto& c : {PeriodCase{"5", 5}, PeriodCase{"1", 1}, PeriodCase{"86400", 86400}, PeriodCase{"0", {}},
                          PeriodCase{"90000", {}}, PeriodCase{"", {}}, PeriodCase{" 5", {}}, PeriodCase{"5s", {}},
                          PeriodCase{"-5", {}}, PeriodCase{"99999999999", {}}})
        EXPECT_EQ(presence_test_period(env_of({{"ZEPHLIN_PRESENCE_TEST_SECONDS", c.text}})), c.seconds) << c.text;
}

TEST(Presence, PausesBetweenPingsRunFrom580To620Seconds) {
    ByteRandom random;
    random.firsts = {0x00, 0xff, 0x80};
    EXPECT_EQ(presence_pause_seconds(std::nullopt, random), 580u);
    EXPECT_EQ(presence_pause_seconds(std::nullopt, random), 620u);
    EXPECT_EQ(presence_pause_seconds(std::nullopt, random), 600u);  // 128 x 40 / 255 = 20
    EXPECT_EQ(presence_pause_seconds(std::nullopt, random), 600u);  // the source failed
    EXPECT_EQ(presence_pause_seconds(5, random), 5u);
    EXPECT_FALSE(make_presence_id(random));  // no id, no reports
}

// The presence loop against a loopback server: a ping at once and after each
// pause, whatever the server answers, until the program shuts down.
TEST(Presence, PingsTheTestServerUntilShutdown) {
    for (int status : {200, 500}) {
        LoopbackHttpServer server(
            [status](const RecordedHttpRequest&) { return LoopbackHttpServer::response(status, "{}"); });
        std::atomic<bool> shutting_down{false};
        FakeClock clock;
        std::vector<std::chrono::steady_clock::duration> pauses;
        clock.on_sleep([&](auto slept) {
            pauses.push_back(slept);
            if (pauses.size() == 3) shutting_down = true;
        });
        ByteRandom random;
        auto env = env_of({{"ZEPHLIN_PRESENCE_TEST_BASE", server.base()}, {"ZEPHLIN_PRESENCE_TEST_SECONDS", "5"}});
        run_presence(PresenceDeps{shutting_down, clock, net::curl_transport(), env, random, std::string(kId)});
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 3u) << status;
        for (const auto& r : requests) {
            EXPECT_TRUE(r.head.starts_with("POST /api/presence HTTP/1.1")) << r.head;
            EXPECT_EQ(r.body, presence_ping_body(kId));
        }
        EXPECT_EQ(pauses, std::vector<std::chrono::steady_clock::duration>(3, std::chrono::seconds(5)));
    }
}

TEST(Presence, WithoutAnIdNothingIsSent) {
    LoopbackHttpServer server([](const RecordedHttpRequest&) { return LoopbackHttpServer::response(200, ""); });
    std::atomic<bool> shutting_down{false};
    FakeClock clock;
    ByteRandom random;
    run_presence(PresenceDeps{shutting_down, clock, net::curl_transport(),
                              env_of({{"ZEPHLIN_PRESENCE_TEST_BASE", server.base()}}), random, std::nullopt});
    EXPECT_TRUE(server.requests().empty());
}

// A server that never answers: the metric gives up on its own timeout.
TEST(DrawMetrics, AHangingServerIsLeftBehind) {
    std::mutex mutex;
    std::condition_variable release;
    bool released = false;
    LoopbackHttpServer server([&](const RecordedHttpRequest&) {
        std::unique_lock lock(mutex);
        release.wait(lock, [&] { return released; });
        return LoopbackHttpServer::response(200, "{}");
    });
    std::string body = draw_metric_body(kId, "skin", "epic", 1, 1);
    send_draw_metrics(net::curl_transport(), env_of({}), server.base(), body);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].head.starts_with("POST /api/metrics/draw HTTP/1.1"));
    EXPECT_EQ(requests[0].body, body);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    release.notify_all();
}

TEST(DrawMetrics, RetriesOnceThroughAProxyOnlyWhenTheDirectRequestCouldNotConnect) {
    struct Case {
        std::string base;
        std::expected<net::TransportReply, std::string> first;
        bool proxy_set;
        size_t exchanges;
    };
    const Case cases[] = {
        {"https://service.example", std::unexpected(std::string("could not connect")), true, 2},
        {"https://service.example", std::unexpected(std::string("request failed (28)")), true, 2},
        {"https://service.example", std::unexpected(std::string("could not connect")), false, 1},
        {"https://service.example", net::TransportReply{500, ""}, true, 1},  // an error reply is not retried
        {"https://service.example", net::TransportReply{200, "{}"}, true, 1},
        {"http://127.0.0.1:9", std::unexpected(std::string("could not connect")), true, 1},
    };
    for (const auto& c : cases) {
        net::RecordedTransport transport;
        transport.queue(c.first);
        transport.queue(std::unexpected(std::string("could not connect")));
        std::map<std::string, std::string> values;
        if (c.proxy_set) values["HTTPS_PROXY"] = "http://proxy.local:3128";
        send_draw_metrics(transport, env_of(values), c.base, "{}");
        auto sent = transport.exchanges();
        ASSERT_EQ(sent.size(), c.exchanges) << c.base << " " << (c.first ? "reply" : c.first.error());
        EXPECT_FALSE(sent[0].proxy);
        EXPECT_EQ(sent[0].reply_cap, 512u);
        EXPECT_EQ(sent[0].timeouts.connect_ms, 2500u);
        EXPECT_EQ(sent[0].path, "/api/metrics/draw");
        if (sent.size() == 2) {
            EXPECT_EQ(sent[1].proxy, "proxy.local:3128");
            EXPECT_EQ(sent[1].body, "{}");
        }
    }
}

}  // namespace
}  // namespace zephlin
