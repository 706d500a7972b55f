// The overlay server wired to the program's state: live settings, signed skins, the gate.
#include <gtest/gtest.h>

#include "support/loopback_client.h"
#include "obs/obs_app.h"
#include "support/skin_signer.h"

namespace zephlin::testing {
namespace {

using namespace std::chrono_literals;

class ObsAppTest : public ::testing::Test {
protected:
    ObsAppTest() {
        Settings settings;
        settings.catName = "Mochi";
        settings.showNametag = true;
        settings.opacity = 0.1;
        settings.size = "medium";
        app = std::make_shared<AppState>("settings.json", "activity.json", "https://example.invalid",
                                         std::nullopt, settings);
    }

    std::shared_ptr<ObsServer> start() {
        ObsServerOptions options;
        options.ports = {};
        auto started = start_obs_server(*app, options, [] { return std::string("ja"); });
        EXPECT_TRUE(started) << started.error().message();
        return started ? *started : nullptr;
    }

    std::unique_ptr<LoopbackClient> open_stream(std::uint16_t port) {
        auto client = std::make_unique<LoopbackClient>(port);
        client->send("GET /obs/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
        EXPECT_TRUE(client->read_until("\r\n\r\n"));
        return client;
    }

    void wear(const std::vector<SkinEnvelope>& stored, std::optional<std::string> active) {
        auto settings = app->shared_settings->write();
        settings->customSkins = stored;
        settings->activeSkin = std::move(active);
    }

    SkinSigner signer;
    std::shared_ptr<AppState> app;
};

TEST_F(ObsAppTest, MirrorsTheLiveSettingsAndTheWornSkin) {
    const SkinEnvelope grey = signer.envelope(
        R"({"id":"sk_mine","name":"Mine","pattern":"tabby","fur":"#777777","stripe":"#000000",)"
        R"("white":"#ffffff","patch":"#e9913f","patch2":"#2e2b2c","eye":"#f2b23e","whiteFace":1})");
    wear({grey}, "sk_mine");
    auto server = start();
    ASSERT_TRUE(server);
    const auto stream = open_stream(server->port());
    ASSERT_TRUE(stream->read_until("\n\n", 2s));
    const std::string& received = stream->received();
    EXPECT_NE(received.find("\"nametag\":{\"enabled\":true,\"lang\":\"ja\",\"name\":\"Mochi\"}"), std::string::npos)
        << received;
    EXPECT_NE(received.find("\"opacity\":0.3,"), std::string::npos);
    EXPECT_NE(received.find("\"scale\":0.8,"), std::string::npos);
    EXPECT_NE(received.find("\"skin\":{\"eye\":\"#f2b23e\",\"fur\":\"#777777\",\"id\":\"sk_mine\","), std::string::npos)
        << received;

    // The same id installed again with another coat replaces what the overlay shows.
    const SkinEnvelope brown = signer.envelope(
        R"({"id":"sk_mine","name":"Mine","pattern":"tabby","fur":"#8b5a2b","stripe":"#000000",)"
        R"("white":"#ffffff","patch":"#e9913f","patch2":"#2e2b2c","eye":"#f2b23e"})");
    wear({brown}, "sk_mine");
    ASSERT_TRUE(stream->read_until("\"fur\":\"#8b5a2b\"", 2s)) << stream->received();

    // An envelope that no longer verifies is worn by nobody.
    SkinEnvelope forged = brown;
    forged.payload = base64_encode(R"({"id":"sk_mine","name":"Mine","pattern":"solid","fur":"#000000",)"
                                   R"("stripe":"#000000","white":"#ffffff","patch":"#e9913f","patch2":"#2e2b2c",)"
                                   R"("eye":"#f2b23e"})");
    wear({forged}, "sk_mine");
    ASSERT_TRUE(stream->read_until("\"skin\":null", 2s)) << stream->received();
}

TEST_F(ObsAppTest, StartsWithTheGateOfTheMomentAndSlotCallsNeedAServer) {
    set_obs_input_gate(*app, true, true);  // no server: nothing happens
    queue_obs_event(*app, "key", "\"KeyA\"");
    set_obs_music_beat(*app, true, 50);

    app->privacy_active.store(true);
    app->pause_epoch.store(3);  // odd: paused
    auto server = start();
    ASSERT_TRUE(server);
    *app->obs_server.lock() = server;
    const std::uint16_t port = server->port();
    server.reset();
    const auto stream = open_stream(port);
    ASSERT_TRUE(stream->read_until("{\"privacy\":true,\"paused\":true,", 2s));

    set_obs_input_gate(*app, false, false);
    ASSERT_TRUE(stream->read_until("{\"privacy\":false,\"paused\":false,", 2s));
    set_obs_music_beat(*app, true, 40);
    ASSERT_TRUE(stream->read_until("{\"active\":true,\"strength\":40}", 2s));
    queue_obs_event(*app, "key", "\"KeyQ\"");
    ASSERT_TRUE(stream->read_until("event: key\ndata: \"KeyQ\"\n\n", 2s));

    stop_obs_server(*app->obs_server.lock());
    EXPECT_FALSE(*app->obs_server.lock());
    EXPECT_TRUE(stream->read_to_close(2s));
}

}  // namespace
}  // namespace zephlin::testing
