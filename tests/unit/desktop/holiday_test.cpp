#include "desktop/holiday.h"

#include <gtest/gtest.h>

#include <map>

#include "app/fake_app.h"
#include "net/http_client_test_server.h"

namespace zephlin {
namespace {

using namespace std::chrono_literals;
using net::RecordedTransport;
using net::TransportReply;

using testing::env_of;

constexpr std::string_view kBase = "https://service.test";

// What a poll answers: nothing (keep the stored id), or the id to store.
using Result = std::optional<std::optional<std::string_view>>;
const Result keep = std::nullopt;
const Result none = std::optional<std::string_view>();
const Result thanksgiving = std::optional<std::string_view>("thanksgiving");

TEST(HolidayLookup, ReplyDecidesWhetherTheIdChanges) {
    struct Case {
        const char* name;
        std::expected<TransportReply, std::string> reply;
        Result expected;
    };
    const Case cases[] = {
        {"a known id", TransportReply{200, R"({"id":"thanksgiving","x":1})"}, thanksgiving},
        {"an id this release cannot draw", TransportReply{200, R"({"id":"lunar-new-year"})"}, none},
        {"the id in another case", TransportReply{200, R"({"id":"Thanksgiving"})"}, none},
        {"a number", TransportReply{200, R"({"id":7})"}, none},
        {"no id", TransportReply{200, "{}"}, none},
        {"an array", TransportReply{200, R"(["thanksgiving"])"}, none},
        {"not JSON", TransportReply{200, "<html>"}, keep},
        {"no body", TransportReply{200, ""}, keep},
        {"a server error", TransportReply{500, ""}, keep},
        {"too long", std::unexpected("download is larger than expected"), keep},
        {"a time-out", std::unexpected("request failed (28)"), keep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedTransport t;
        t.queue(c.reply);
        EXPECT_EQ(poll_holiday(t, env_of({}), kBase), c.expected);
        ASSERT_EQ(t.count(), 1u);
        auto x = t.exchanges()[0];
        EXPECT_EQ(x.host, "service.test");
        EXPECT_EQ(x.path, "/api/holiday");
        EXPECT_EQ(x.reply_cap, 1024u);
        EXPECT_FALSE(x.post);
    }
}

TEST(HolidayLookup, TestVariablesForceTheIdOrRedirectToLoopbackOnly) {
    RecordedTransport t;
    EXPECT_EQ(poll_holiday(t, env_of({{"ZEPHLIN_HOLIDAY_TEST", " \tthanksgiving\n"}}), kBase), thanksgiving);
    EXPECT_EQ(poll_holiday(t, env_of({{"ZEPHLIN_HOLIDAY_TEST", "easter"}}), kBase), none);
    EXPECT_EQ(t.count(), 0u);

    t.queue_ok("{}");
    t.queue_ok("{}");
    poll_holiday(t, env_of({{"ZEPHLIN_HOLIDAY_TEST_BASE", "http://127.0.0.1:5123/"}}), kBase);
    poll_holiday(t, env_of({{"ZEPHLIN_HOLIDAY_TEST_BASE", "http://attacker.test:5123"}}), kBase);
    auto x = t.exchanges();
    ASSERT_EQ(x.size(), 2u);
    EXPECT_FALSE(x[0].secure);
    EXPECT_EQ(x[0].port, 5123);
    EXPECT_EQ(x[0].path, "/api/holiday");
    EXPECT_TRUE(x[1].secure);
    EXPECT_EQ(x[1].host, "service.test");
}

TEST(HolidayPoll, EmitsAt6And21And66SecondsThenPollsEveryHalfHour) {
    FakeClock clock;
    std::atomic<bool> shutting_down{false};
    RecordedTransport t;
    t.queue_ok(R"({"id":"thanksgiving"})");
    t.queue(std::unexpected("could not connect"));  // keeps the holiday
    t.queue_ok(R"({"id":"none"})");                   // clears it
    HolidayState state;
    auto start = clock.mono_now();
    std::vector<std::pair<std::chrono::seconds, std::string>> emitted;
    clock.on_sleep([&](auto) {
        if (clock.mono_now() - start > 4000s) shutting_down = true;
    });
    struct RecordingApp : testing::FakeApp {
        std::function<void(std::string)> on_emit;
        bool emit_to(std::string_view label, std::string_view event, std::string_view payload) override {
            on_emit(std::string(label) + " " + std::string(event) + " " + std::string(payload));
            return true;
        }
    } recording;
    recording.on_emit = [&](std::string what) {
        emitted.emplace_back(std::chrono::duration_cast<std::chrono::seconds>(clock.mono_now() - start), what);
    };
    run_holiday_poll({recording, shutting_down, clock, t, env_of({}), std::string(kBase), state});

    const std::vector<std::pair<std::chrono::seconds, std::string>> expected = {
        {6s, R"(main holiday "thanksgiving")"},  {21s, R"(main holiday "thanksgiving")"},
        {66s, R"(main holiday "thanksgiving")"}, {1866s, R"(main holiday "thanksgiving")"},
        {3666s, "main holiday null"},
    };
    EXPECT_EQ(emitted, expected);
    EXPECT_EQ(t.count(), 3u);
}

TEST(HolidayLookup, RealLoopbackServerRepliesAndTheCap) {
    std::string body;
    testing::LoopbackHttpServer server([&](const testing::RecordedHttpRequest&) {
        return testing::LoopbackHttpServer::response(200, body);
    });
    auto env = env_of({{"ZEPHLIN_HOLIDAY_TEST_BASE", server.base()}});

    body = R"({"id":"thanksgiving"})";
    EXPECT_EQ(poll_holiday(net::curl_transport(), env, kBase), thanksgiving);
    body = R"({"id":"thanksgiving","pad":")" + std::string(1000, 'x') + "\"}";  // over 1,024 bytes
    EXPECT_EQ(poll_holiday(net::curl_transport(), env, kBase), keep);
    body = R"({"id":null})";
    EXPECT_EQ(poll_holiday(net::curl_transport(), env, kBase), none);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[0].head.starts_with("GET /api/holiday HTTP/1.1\r\n")) << requests[0].head;
}

}  // namespace
}  // namespace zephlin
