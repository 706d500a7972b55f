// The event stream over loopback: state blocks, the input gate, queued input, limits.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "obs/obs_fixture.h"

namespace zephlin::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> data_of(const std::string& received, std::string_view name) {
    std::vector<std::string> out;
    for (const auto& [event, data] : stream_events(received)) {
        if (event == name) out.push_back(data);
    }
    return out;
}

TEST_F(ObsServerTest, NewStreamGetsItsFirstStateRightAway) {
    settings->view.preset = 3;
    start();
    const auto stream = open_stream();
    ASSERT_TRUE(stream->read_until("\n\n", 1s)) << stream->received();
    const auto states = data_of(stream->received(), "state");
    ASSERT_EQ(states.size(), 1u);
    const auto state = nlohmann::json::parse(states[0]);
    EXPECT_EQ(state.at("privacy"), false);
    EXPECT_EQ(state.at("paused"), false);
    EXPECT_EQ(state.at("appearance").at("preset"), 3);
    EXPECT_TRUE(states[0].starts_with("{\"privacy\":false,\"paused\":false,\"appearance\":{")) << states[0];
}

TEST_F(ObsServerTest, StateIsSentAgainOnlyWhenItChanges) {
    start();
    const auto stream = open_stream();
    ASSERT_TRUE(stream->read_until("event: state", 1s));
    stream->drain_for(400ms);  // several rebuilds of the same settings
    EXPECT_EQ(data_of(stream->received(), "state").size(), 1u);
    {
        std::lock_guard lock(settings->lock);
        settings->view.opacity = 0.5;
    }
    ASSERT_TRUE(stream->read_until("\"opacity\":0.5", 1s));
    EXPECT_EQ(data_of(stream->received(), "state").size(), 2u);
}

TEST_F(ObsServerTest, KeysReachOnlyStreamsOpenWhenTheyWereTyped) {
    start();
    queue_obs_event(*server, "key", "\"KeyA\"");  // nobody watches: dropped
    const auto first = open_stream();
    ASSERT_TRUE(first->read_until("event: state", 1s));
    queue_obs_event(*server, "key", "\"KeyB\"");
    queue_obs_event(*server, "click", "null");
    queue_obs_event(*server, "cursor", "[0.25,-0.5]");
    ASSERT_TRUE(first->read_until("event: cursor\ndata: [0.25,-0.5]\n\n", 1s)) << first->received();

    const auto second = open_stream();
    ASSERT_TRUE(second->read_until("event: state", 1s));
    queue_obs_event(*server, "key", "\"KeyC\"");
    ASSERT_TRUE(second->read_until("\"KeyC\"", 1s));
    ASSERT_TRUE(first->read_until("\"KeyC\"", 1s));

    EXPECT_EQ(data_of(first->received(), "key"), (std::vector<std::string>{"\"KeyB\"", "\"KeyC\""}));
    EXPECT_EQ(data_of(first->received(), "click"), std::vector<std::string>{"null"});
    EXPECT_EQ(data_of(second->received(), "key"), std::vector<std::string>{"\"KeyC\""});
}

TEST_F(ObsServerTest, QueueKeepsTheNewest128) {
    ObsServerOptions o = options();
    o.timings.cycle = 100ms;  // the burst below lands while the server sleeps
    start(std::move(o));
    const auto stream = open_stream();
    ASSERT_TRUE(stream->read_until("event: state", 2s));
    for (int i = 0; i < 130; ++i) queue_obs_event(*server, "key", "\"K" + std::to_string(i) + "\"");
    ASSERT_TRUE(stream->read_until("\"K129\"", 5s));
    const auto keys = data_of(stream->received(), "key");
    ASSERT_EQ(keys.size(), 128u);
    EXPECT_EQ(keys.front(), "\"K2\"");
    EXPECT_EQ(keys.back(), "\"K129\"");
}

TEST_F(ObsServerTest, PrivacyAndPauseGateTheStream) {
    ObsServerOptions o = options();
    o.timings.cycle = 100ms;  // changes made right after a block lands come before the next send
    start(std::move(o));
    const auto stream = open_stream();
    ASSERT_TRUE(stream->read_until("event: state", 2s));
    set_obs_music_beat(server->shared(), true, 70);
    ASSERT_TRUE(stream->read_until("{\"active\":true,\"strength\":70}", 2s));

    struct Gate { bool privacy; bool paused; };
    int strength = 70;
    for (const Gate gate : {Gate{true, false}, Gate{false, true}, Gate{true, true}}) {
        SCOPED_TRACE(std::string("privacy ") + (gate.privacy ? "on" : "off") + ", pause " +
                     (gate.paused ? "on" : "off"));
        const std::string typed_before = gate.privacy ? "\"Before1\"" : "\"Before2\"";
        queue_obs_event(*server, "key", typed_before);  // typed just before the change
        set_obs_input_gate(*server, gate.privacy, gate.paused);
        const std::string expected = std::string("{\"privacy\":") + (gate.privacy ? "true" : "false") +
                                     ",\"paused\":" + (gate.paused ? "true" : "false");
        ASSERT_TRUE(stream->read_until(expected, 2s));
        queue_obs_event(*server, "key", "\"During\"");
        queue_obs_event(*server, "click", "null");
        set_obs_music_beat(server->shared(), true, 90);
        stream->drain_for(300ms);
        {
            std::lock_guard lock(server->shared().mutex);
            EXPECT_FALSE(server->shared().music_active);
            EXPECT_EQ(server->shared().music_strength, 0);
            EXPECT_TRUE(server->shared().events.empty());
        }
        set_obs_input_gate(*server, false, false);
        ASSERT_TRUE(stream->read_until("{\"privacy\":false,\"paused\":false", 2s));
        // A block that just landed means the server sleeps now: the next change comes first.
        set_obs_music_beat(server->shared(), true, static_cast<std::uint8_t>(++strength));
        ASSERT_TRUE(stream->read_until("\"strength\":" + std::to_string(strength) + "}", 2s));
    }
    queue_obs_event(*server, "key", "\"After\"");
    ASSERT_TRUE(stream->read_until("\"After\"", 2s));

    const std::string& received = stream->received();
    EXPECT_EQ(data_of(received, "key"), std::vector<std::string>{"\"After\""});
    EXPECT_TRUE(data_of(received, "click").empty());
    EXPECT_EQ(received.find("\"strength\":90"), std::string::npos);
    EXPECT_NE(received.find("{\"active\":false,\"strength\":0}"), std::string::npos);
}

TEST_F(ObsServerTest, NinthStreamIsRefusedUntilOneCloses) {
    start();
    std::vector<std::unique_ptr<LoopbackClient>> streams;
    for (int i = 0; i < 8; ++i) {
        streams.push_back(open_stream());
        ASSERT_TRUE(streams.back()->received().starts_with("HTTP/1.1 200 OK\r\n"));
    }
    const std::string refused = exchange(get("/obs/events"));
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\n"
                                    "Content-Length: 20\r\n"))
        << refused;
    EXPECT_TRUE(refused.ends_with("\r\n\r\nToo many OBS clients"));
    EXPECT_TRUE(exchange(get("/obs")).starts_with("HTTP/1.1 200 OK\r\n"));  // files are still served

    streams.front()->close();
    streams.erase(streams.begin());
    std::string answer;
    for (int attempt = 0; attempt < 50; ++attempt) {  // the server notices the close within a cycle
        LoopbackClient next(port());
        next.send(get("/obs/events"));
        ASSERT_TRUE(next.read_until("\r\n\r\n"));
        answer = next.received();
        if (answer.starts_with("HTTP/1.1 200 OK\r\n")) break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
}

TEST_F(ObsServerTest, QuietStreamGetsHeartbeats) {
    start();
    const auto stream = open_stream();
    ASSERT_TRUE(stream->read_until(": heartbeat\n\n", 2s));
}

TEST_F(ObsServerTest, StreamClientThatSendsIsDropped) {
    start();
    const auto stream = open_stream();
    ASSERT_TRUE(stream->read_until("event: state", 1s));
    stream->send("x");
    EXPECT_TRUE(stream->read_to_close(2s));
}

TEST_F(ObsServerTest, BusySettingsLockNeverStallsTheServer) {
    start();
    std::promise<void> locked;
    std::thread holder([&] {
        std::lock_guard lock(settings->lock);
        locked.set_value();
        std::this_thread::sleep_for(1s);
    });
    locked.get_future().wait();
    const auto stream = open_stream();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(exchange(get("/obs")).starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 900ms);  // answered while the lock is held
    EXPECT_FALSE(stream->read_until("event: state", 300ms));  // no settings read yet
    EXPECT_GE(settings->busy.load(), 2);  // tried again later rather than waiting
    holder.join();
    EXPECT_TRUE(stream->read_until("event: state", 1s));
}

TEST_F(ObsServerTest, SkinIsKeyedOnItsContentNotItsId) {
    settings->resolver = [](const ObsSkinInputs& inputs) {
        // Stands in for verification: the skin's fur is carried in the envelope's payload.
        return nlohmann::json{{"id", *inputs.active_id}, {"fur", inputs.envelopes.at(0).payload}};
    };
    {
        std::lock_guard lock(settings->lock);
        settings->skin = {"sk_a", {{"zephlin-skin-v1", "#111111", "sig1"}}};
    }
    start();
    const auto stream = open_stream();
    ASSERT_TRUE(stream->read_until("\"skin\":{\"fur\":\"#111111\",\"id\":\"sk_a\"}", 1s)) << stream->received();
    stream->drain_for(300ms);
    EXPECT_EQ(settings->resolves.load(), 1);  // unchanged inputs are not verified again

    {
        std::lock_guard lock(settings->lock);  // the same id installed again with another coat
        settings->skin.envelopes = {{"zephlin-skin-v1", "#222222", "sig2"}};
    }
    ASSERT_TRUE(stream->read_until("\"fur\":\"#222222\"", 1s)) << stream->received();
    EXPECT_EQ(settings->resolves.load(), 2);

    {
        std::lock_guard lock(settings->lock);
        settings->skin = {};
    }
    ASSERT_TRUE(stream->read_until("\"skin\":null", 1s));
}

}  // namespace
}  // namespace zephlin::testing
