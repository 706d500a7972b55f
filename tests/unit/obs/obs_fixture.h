// A running overlay server over loopback, fed by fake settings and assets.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "obs/obs_server.h"
#include "support/loopback_client.h"

namespace zephlin::testing {

class FakeObsSettings : public ObsSettingsSource {
public:
    std::mutex lock;  // stands in for the settings lock
    ObsSettingsView view;
    ObsSkinInputs skin;
    std::function<nlohmann::json(const ObsSkinInputs&)> resolver;
    std::atomic<int> attempts{0};
    std::atomic<int> busy{0};
    std::atomic<int> resolves{0};

    Read try_read(ObsSettingsView& out, ObsSkinInputs& cached) override {
        ++attempts;
        std::unique_lock held(lock, std::try_to_lock);
        if (!held) {
            ++busy;
            return Read::busy;
        }
        out = view;
        if (cached == skin) return Read::same_skin;
        cached = skin;
        return Read::new_skin;
    }

    nlohmann::json resolve_skin(const ObsSkinInputs& inputs) override {
        ++resolves;
        return resolver ? resolver(inputs) : nlohmann::json();
    }
};

inline const std::map<std::string, std::string, std::less<>>& fake_obs_assets() {
    static const std::map<std::string, std::string, std::less<>> assets{
        {"/obs/obs.html", "<!doctype html><title>overlay</title>"},
        {"/obs/obs.css", "body{margin:0}"},
        {"/obs/obs.js", "window.ObsOverlay={};"},
        {"/cat.css", ".wxmr{}"},
        {"/cat.js", "window.Wexmoor={};"},
        {"/fonts/space-grotesk-latin-700.woff2", "wOF2"},
    };
    return assets;
}

class ObsServerTest : public ::testing::Test {
protected:
    // Short timings so that heartbeats pass in a fraction of a second; the request deadline
    // stays long enough for a loaded machine running many tests beside each other.
    static ObsTimings quick_timings() {
        ObsTimings t;
        t.request_deadline = std::chrono::milliseconds(2000);
        t.heartbeat_after = std::chrono::milliseconds(200);
        t.drop_after = std::chrono::milliseconds(10000);  // tests read their streams only now and then
        t.unread_check = std::chrono::milliseconds(50);
        return t;
    }

    ObsServerOptions options() {
        ObsServerOptions o;
        o.ports = {};  // a port of the system's choosing: tests run beside each other and the program
        o.settings = settings;
        o.assets = [](std::string_view key) -> std::optional<std::string> {
            const auto& assets = fake_obs_assets();
            const auto it = assets.find(key);
            if (it == assets.end()) return std::nullopt;
            return it->second;
        };
        o.timings = quick_timings();
        return o;
    }

    void start(ObsServerOptions o) {
        auto started = start_obs_server(std::move(o));
        ASSERT_TRUE(started) << started.error().message();
        server.emplace(std::move(*started));
    }
    void start() { start(options()); }

    std::uint16_t port() const { return server->port(); }

    std::string get(std::string_view target, std::string_view extra_headers = "") const {
        return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
               "\r\n" + std::string(extra_headers) + "\r\n";
    }

    // Sends a request and returns everything until the server closes.
    std::string exchange(std::string_view request) const {
        LoopbackClient client(port());
        EXPECT_TRUE(client.connected());
        client.send(request);
        EXPECT_TRUE(client.read_to_close()) << "no close after " << request;
        return client.received();
    }

    // Opens an event stream and waits for its head.
    std::unique_ptr<LoopbackClient> open_stream() const {
        auto client = std::make_unique<LoopbackClient>(port());
        client->send(get("/obs/events"));
        EXPECT_TRUE(client->read_until("\r\n\r\n")) << client->received();
        return client;
    }

    std::shared_ptr<FakeObsSettings> settings = std::make_shared<FakeObsSettings>();
    std::optional<ObsServer> server;
};

// The events of a stream's body, as (name, data) pairs; comments are left out.
inline std::vector<std::pair<std::string, std::string>> stream_events(std::string_view received) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::size_t body = received.find("\r\n\r\n");
    if (body == std::string_view::npos) return out;
    received.remove_prefix(body + 4);
    for (;;) {
        const std::size_t end = received.find("\n\n");
        if (end == std::string_view::npos) break;
        const std::string_view block = received.substr(0, end);
        received.remove_prefix(end + 2);
        if (!block.starts_with("event: ")) continue;
        const std::size_t nl = block.find("\ndata: ");
        out.emplace_back(std::string(block.substr(7, nl - 7)), std::string(block.substr(nl + 7)));
    }
    return out;
}

}  // namespace zephlin::testing
