#include "update/updater.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "app/texts.h"
#include "net/http_client_test_server.h"
#include "platform/fake/fake_program_files.h"
#include "support/test_support.h"
#include "update/feed_maker.h"

namespace zephlin::update {
namespace {

using testing::FeedMaker;

constexpr std::string_view kBase = "https://service.zephlin.app";

// One updater over a recorded transport, a fake clock and fake program files,
// with every log line, dialog, install and exit recorded.
struct Harness {
    FeedMaker maker;
    std::string release_key = maker.release_key();
    net::RecordedTransport transport;
    FakeClock clock;
    platform::FakeProgramFiles files;
    std::atomic<bool> running{false};
    StagedSlot slot;
    std::vector<std::string> log;
    bool auto_update = true;
    bool answer_yes = true;
    std::vector<std::string> dialogs;  // "ask: body" or "show: body"
    std::vector<std::string> opened;
    int exits = 0;
    int idle_starts = 0;
    std::vector<std::string> installs;
    std::expected<void, std::string> install_result;
    std::map<std::string, std::optional<std::string>> env;

    Updater updater(std::string base = std::string(kBase), net::HttpTransport* through = nullptr) {
        return Updater{
            .transport = through ? *through : transport,
            .env = [this](const char* name) -> std::optional<std::string> {
                auto it = env.find(name);
                return it == env.end() ? std::nullopt : it->second;
            },
            .clock = clock,
            .files = files,
            .service_base = base,
            .release_key = release_key,
            .app_id = "com.zephlin.desktop",
            .running_version = "0.1.26",
            .check_running = running,
            .slot = slot,
            .log = [this](std::string_view line) { log.emplace_back(line); },
            .auto_update = [this] { return auto_update; },
            .ask_yes_no = [this](const std::string&, const std::string& body) {
                dialogs.push_back("ask: " + body);
                return answer_yes;
            },
            .show_message = [this](const std::string&, const std::string& body) { dialogs.push_back("show: " + body); },
            .open_url = [this](const std::string& url) { opened.push_back(url); },
            .request_exit = [this] { ++exits; },
            .install = [this](std::string_view bytes) {
                installs.emplace_back(bytes);
                return install_result;
            },
            .start_idle_installer = [this] { ++idle_starts; },
        };
    }

    // The feed, then the file, as the service would answer them.
    void serve(const std::string& feed, std::expected<std::string, std::string> file) {
        transport.queue_ok(feed);
        if (file) transport.queue_ok(*file);
        else transport.queue(std::unexpected(file.error()));
    }
};

const std::vector<std::string> kFoundLines = {"check (auto)", "found 0.1.27, downloading"};

TEST(Updater, DownloadAttackTable) {
    struct Case {
        const char* name;
        std::function<std::expected<std::string, std::string>(const std::string& program)> file;
        const char* failure;
    };
    const std::vector<Case> cases = {
        {"one byte short", [](const std::string& p) { return p.substr(1); },
         "download size mismatch (12 != 13)"},
        {"one byte more", [](const std::string& p) { return p + "x"; }, "download size mismatch (14 != 13)"},
        {"other bytes of the same size",
         [](const std::string& p) { return std::string(p).replace(p.size() - 1, 1, "?"); }, "download checksum mismatch"},
        {"a download that never ends (cut at the cap)",
         [](const std::string&) { return std::unexpected(std::string("download is larger than expected")); },
         "download is larger than expected"},
        {"a download that hangs", [](const std::string&) { return std::unexpected(std::string("request failed (28)")); },
         "request failed (28)"},
        {"a download refused by the server",
         [](const std::string&) { return std::unexpected(std::string("server answered 404")); }, "server answered 404"},
    };
    for (const Case& c : cases) {
        Harness h;
        h.maker.set_program(testing::fake_program("0.1.27"));
        ASSERT_EQ(h.maker.program.size(), 13u);
        h.maker.set_version("0.1.27");
        h.serve(h.maker.feed(), c.file(h.maker.program));
        auto outcome = check_for_updates(h.updater(), false);
        EXPECT_EQ(outcome.kind, CheckOutcome::Kind::failed) << c.name;
        auto expected = kFoundLines;
        expected.push_back(std::string("failed: ") + c.failure);
        EXPECT_EQ(h.log, expected) << c.name;
        EXPECT_FALSE(h.slot.take()) << c.name;
        EXPECT_EQ(h.idle_starts, 0) << c.name;
        EXPECT_FALSE(h.running.load()) << c.name;
    }
}

TEST(Updater, RefusesAFileThatIsNotAProgramOfThisSystem) {
    Harness h;
    h.maker.set_program("MZ\x90\x00 a program of another system");
    h.serve(h.maker.feed(), h.maker.program);
    check_for_updates(h.updater(), false);
    EXPECT_EQ(h.log.back(), "failed: download is not a program for this system");
    EXPECT_FALSE(h.slot.take());
}

TEST(Updater, StagesAVerifiedDownloadAndStartsTheIdleInstaller) {
    Harness h;
    // The digest may be written in upper case.
    std::string digest = h.maker.release["portable"]["sha256"];
    for (char& ch : digest) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    h.maker.release["portable"]["sha256"] = digest;
    h.serve(h.maker.feed(), h.maker.program);
    auto outcome = check_for_updates(h.updater(), false);
    EXPECT_EQ(outcome.kind, CheckOutcome::Kind::downloaded);
    EXPECT_EQ(h.log, (std::vector<std::string>{"check (auto)", "found 0.1.27, downloading", "0.1.27 downloaded and verified",
                                               "0.1.27 staged, installing once the user is away"}));
    auto exchanges = h.transport.exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].path, "/latest.json");
    EXPECT_EQ(exchanges[0].reply_cap, kFeedReplyCap);
    EXPECT_EQ(exchanges[1].path, "/Zephlin-0.1.27-portable");
    EXPECT_EQ(exchanges[1].reply_cap, kMaxProgramBytes);
    auto staged = h.slot.take();
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->version, "0.1.27");
    EXPECT_EQ(staged->bytes, h.maker.program);
    EXPECT_EQ(h.idle_starts, 1);
    EXPECT_TRUE(h.installs.empty());
    EXPECT_TRUE(h.dialogs.empty());
}

TEST(Updater, AFeedInASubfolderDownloadsFromThatFolder) {
    Harness h;
    h.env["ZEPHLIN_UPDATE_FEED"] = std::string(kBase) + "/beta/feed.json";
    h.serve(h.maker.feed(), h.maker.program);
    check_for_updates(h.updater(), false);
    auto exchanges = h.transport.exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].path, "/beta/feed.json");
    EXPECT_EQ(exchanges[1].path, "/beta/Zephlin-0.1.27-portable");
}

TEST(Updater, AutomaticUpdatesOffDownloadOnlyBelowTheMinimumVersion) {
    struct Case {
        std::optional<std::string> min_version;
        bool staged;
    };
    for (const Case& c : {Case{"0.1.27", true}, Case{"0.1.26", false}, Case{std::nullopt, false}, Case{"junk", false}}) {
        Harness h;
        h.auto_update = false;
        if (c.min_version) h.maker.release["minVersion"] = *c.min_version;
        h.serve(h.maker.feed(), h.maker.program);
        check_for_updates(h.updater(), false);
        EXPECT_EQ(h.slot.take().has_value(), c.staged) << c.min_version.value_or("absent");
        if (!c.staged) {
            EXPECT_EQ(h.log, (std::vector<std::string>{"check (auto)", "found 0.1.27, auto-update is off", "up to date"}));
        }
    }
}

TEST(Updater, ManualCheckDialogs) {
    const NativeTexts& texts = native_texts();
    {  // Up to date.
        Harness h;
        h.maker.set_version("0.1.26");
        h.serve(h.maker.feed(), "");
        check_for_updates(h.updater(), true);
        EXPECT_EQ(h.log, (std::vector<std::string>{"check (manual)", "up to date"}));
        EXPECT_EQ(h.dialogs, (std::vector<std::string>{"show: " + fill_placeholder(texts.update_latest, "{v}", "0.1.26")}));
    }
    {  // A failure shows the general text, never the detail.
        Harness h;
        h.transport.queue(net::TransportReply{404, ""});
        check_for_updates(h.updater(), true);
        EXPECT_EQ(h.log, (std::vector<std::string>{"check (manual)", "failed: server answered 404"}));
        EXPECT_EQ(h.dialogs, (std::vector<std::string>{"show: " + std::string(texts.update_failed)}));
    }
    {  // Yes: installed and the program ends; even with automatic updates off.
        Harness h;
        h.auto_update = false;
        h.serve(h.maker.feed(), h.maker.program);
        check_for_updates(h.updater(), true);
        EXPECT_EQ(h.dialogs, (std::vector<std::string>{"ask: " + fill_placeholder(texts.update_ready, "{v}", "0.1.27")}));
        EXPECT_EQ(h.installs, (std::vector<std::string>{h.maker.program}));
        EXPECT_EQ(h.log.back(), "installed 0.1.27, restarting");
        EXPECT_EQ(h.exits, 1);
        EXPECT_FALSE(h.slot.take());
    }
    {  // No: nothing is installed or kept.
        Harness h;
        h.answer_yes = false;
        h.serve(h.maker.feed(), h.maker.program);
        check_for_updates(h.updater(), true);
        EXPECT_TRUE(h.installs.empty());
        EXPECT_EQ(h.exits, 0);
        EXPECT_FALSE(h.slot.take());
        EXPECT_EQ(h.log.back(), "0.1.27 downloaded and verified");
    }
    {  // A failed install: the reason in the log, the message and the download page.
        Harness h;
        h.install_result = std::unexpected(std::string("cannot write next to the program: Permission denied"));
        h.serve(h.maker.feed(), h.maker.program);
        check_for_updates(h.updater(), true);
        EXPECT_EQ(h.log.back(), "install failed: cannot write next to the program: Permission denied");
        EXPECT_EQ(h.dialogs.back(), "show: " + std::string(texts.update_replace_failed));
        EXPECT_EQ(h.opened, (std::vector<std::string>{std::string(kBase) + "/#download"}));
        EXPECT_EQ(h.exits, 0);
    }
}

TEST(Updater, ACheckWhileAnotherRunsDoesNothing) {
    Harness h;
    h.running = true;
    auto outcome = check_for_updates(h.updater(), true);
    EXPECT_EQ(outcome.kind, CheckOutcome::Kind::skipped);
    EXPECT_TRUE(h.log.empty());
    EXPECT_TRUE(h.dialogs.empty());
    EXPECT_EQ(h.transport.count(), 0u);
    EXPECT_TRUE(h.running.load());  // still the other check's
}

// The real client against a loopback service: what the network can do to a check.
TEST(Updater, RefusesWhatTheNetworkDoesToTheFeed) {
    Harness h;
    std::string feed = h.maker.feed();
    testing::LoopbackHttpServer server([&](const testing::RecordedHttpRequest& request) {
        if (request.head.starts_with("GET /moved.json"))
            return testing::LoopbackHttpServer::response(302, "", "Location: http://127.0.0.1:1/latest.json\r\n");
        if (request.head.starts_with("GET /endless.json"))  // more than any feed may be
            return testing::LoopbackHttpServer::response(200, feed + std::string(70000, ' '));
        if (request.head.starts_with("GET /latest.json")) return testing::LoopbackHttpServer::response(200, feed);
        return testing::LoopbackHttpServer::response(200, h.maker.program);
    });
    struct Case {
        const char* feed;
        const char* failure;  // nullptr: staged
    };
    const Case cases[] = {
        {"/latest.json", nullptr},
        {"/moved.json", "failed: request failed (1)"},
        {"/endless.json", "failed: download is larger than expected"},
    };
    for (const Case& c : cases) {
        h.log.clear();
        h.env["ZEPHLIN_UPDATE_FEED"] = server.base() + c.feed;
        auto outcome = check_for_updates(h.updater(server.base(), &net::curl_transport()), false);
        if (c.failure) {
            EXPECT_EQ(outcome.kind, CheckOutcome::Kind::failed) << c.feed;
            EXPECT_EQ(h.log.back(), c.failure) << c.feed;
            EXPECT_FALSE(h.slot.take()) << c.feed;
        } else {
            EXPECT_EQ(outcome.kind, CheckOutcome::Kind::downloaded) << c.feed;
            EXPECT_TRUE(h.slot.take()) << c.feed;
        }
    }
}

TEST(Updater, TestSecondsOnlyAgainstALoopbackBase) {
    auto env = [](const char* name) -> std::optional<std::string> {
        return std::string_view(name) == kTestSecondsVariable ? std::optional<std::string>("2") : std::nullopt;
    };
    EXPECT_EQ(test_seconds_or(env, "http://127.0.0.1:8080", std::chrono::seconds(45)), std::chrono::seconds(2));
    EXPECT_EQ(test_seconds_or(env, kBase, std::chrono::seconds(45)), std::chrono::seconds(45));
}

}  // namespace
}  // namespace zephlin::update

namespace zephlin::update {
namespace {

TEST(Updater, ATestKeyOnlyAgainstALoopbackBase) {
    auto env = [](const char* name) -> std::optional<std::string> {
        return std::string_view(name) == kTestKeyVariable ? std::optional<std::string>("test-key") : std::nullopt;
    };
    EXPECT_EQ(release_key_for(env, "http://127.0.0.1:8080"), "test-key");
    EXPECT_EQ(release_key_for(env, "https://service.zephlin.app"), kReleaseKey);
    EXPECT_EQ(release_key_for([](const char*) { return std::nullopt; }, "http://127.0.0.1:8080"), kReleaseKey);
}

}  // namespace
}  // namespace zephlin::update
