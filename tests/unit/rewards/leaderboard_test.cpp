#include "rewards/leaderboard.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "net/http_client_test_server.h"
#include "support/test_support.h"

namespace zephlin {
namespace {

using testing::TempFolder;
using testing::read_text;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

struct FakeHost : LeaderboardHost {
    std::mutex settings_mutex, totals_mutex;
    LeaderboardSettings s;
    Totals totals;
    std::atomic<bool> submit_now{false}, running{false}, done{false};
    Clock* clock = nullptr;
    std::optional<int32_t> ended_with;
    std::chrono::steady_clock::time_point ended_at;

    void with_settings_and_totals(const std::function<void(const LeaderboardSettings&, Totals&)>& work) override {
        std::lock_guard a(settings_mutex);
        std::lock_guard b(totals_mutex);
        work(s, totals);
    }
    LeaderboardSettings settings() override {
        std::lock_guard a(settings_mutex);
        return s;
    }
    void with_totals(const std::function<void(Totals&)>& work) override {
        std::lock_guard b(totals_mutex);
        work(totals);
    }
    bool take_submit_now() override { return submit_now.exchange(false); }
    bool farewell_running() override { return running; }
    bool farewell_done() override { return done; }
    void end_program(int32_t code) override {
        ended_with = code;
        ended_at = clock->mono_now();
    }
    void join(std::string name = "Mia", uint64_t generation = 1) {
        s.install_id = "0123456789abcdef0123456789abcdef";
        s.name = std::move(name);
        s.consent_base = "http://127.0.0.1:9";
        s.generation = generation;
        totals.generation = generation;
    }
};

// The leaderboard channel as a script on the fake clock: waiting moves time,
// and actions run when their time comes.
struct ScriptedInbox {
    FakeClock& clock;
    std::chrono::steady_clock::time_point start = clock.mono_now();
    std::multimap<milliseconds, std::function<std::optional<InboxMessage>()>> script;

    void at(milliseconds when, std::function<void()> action) {
        script.emplace(when, [action] { action(); return std::optional<InboxMessage>(); });
    }
    void exit_at(milliseconds when, int32_t code) {
        script.emplace(when, [code] { return InboxMessage{InboxMessage::Kind::exit_code, code}; });
    }
    InboxMessage wait(milliseconds timeout) {
        const auto until = clock.mono_now() + timeout;
        while (!script.empty() && start + script.begin()->first <= until) {
            auto when = start + script.begin()->first;
            if (when > clock.mono_now()) clock.advance(when - clock.mono_now());
            auto action = script.begin()->second;
            script.erase(script.begin());
            if (auto message = action()) return *message;
        }
        if (script.empty()) return {InboxMessage::Kind::closed, 0};
        clock.advance(until - clock.mono_now());
        return {};
    }
    WaitForMessage fn() {
        return [this](milliseconds d) { return wait(d); };
    }
};

struct Fixture {
    TempFolder dir;
    FakeClock clock;
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    net::RecordedTransport transport;
    std::vector<std::string> log;
    std::mutex log_mutex;
    std::vector<std::function<void()>> deferred;  // exit submissions not run yet

    Fixture() { host->clock = &clock; }

    LeaderboardDeps deps(std::chrono::seconds period = 900s) {
        return LeaderboardDeps{
            .host = host,
            .activity_path = dir.path() / "activity.json",
            .api_base = "http://127.0.0.1:9",
            .period = period,
            .clock = clock,
            .transport = transport,
            .env = [](const char*) { return std::optional<std::string>(); },
            .shutdown = nullptr,
            .log = [this](std::string_view line) { std::lock_guard l(log_mutex); log.emplace_back(line); },
            .start_thread = [this](std::function<void()> body) { deferred.push_back(std::move(body)); return true; },
        };
    }
    std::vector<std::string> bodies() const {
        std::vector<std::string> out;
        for (auto& x : transport.exchanges()) out.push_back(x.body);
        return out;
    }
};

std::string entry(uint64_t seq, uint64_t keys, std::string meters, uint64_t seconds) {
    return R"({"id":"0123456789abcdef0123456789abcdef","nickname":"Mia","version":"0.1.26","seq":)" +
           std::to_string(seq) + R"(,"keys":)" + std::to_string(keys) + R"(,"meters":)" + meters +
           R"(,"seconds":)" + std::to_string(seconds) + "}";
}

TEST(Leaderboard, SubmitPeriodFromTheTestVariable) {
    const std::pair<std::optional<std::string>, int> cases[] = {
        {std::nullopt, 900}, {"10", 10}, {"900", 900}, {"60", 60}, {"5", 900},  {"901", 900},
        {" 60", 900},        {"60 ", 900}, {"+60", 900}, {"", 900},  {"0060", 60}, {"1e2", 900},
        {"000000120", 120}, {"99999999999999999999", 900},
    };
    for (const auto& [value, seconds] : cases) {
        auto env = [value](const char* name) {
            return std::string_view(name) == "ZEPHLIN_LEADERBOARD_TEST_SUBMIT_SECONDS" ? value : std::nullopt;
        };
        EXPECT_EQ(leaderboard_submit_period(env).count(), seconds) << value.value_or("(unset)");
    }
}

TEST(Leaderboard, BatchesAndReplies) {
    Totals t;
    t.sequence = 4;
    t.seconds = 7;
    EXPECT_FALSE(take_pending_batch(t));  // seconds alone never start a batch
    t.unsent = {3, 0.0};
    t.seconds = 0;
    auto b = take_pending_batch(t);
    EXPECT_EQ(b, (Batch{5, 3, 0.0, 1}));
    EXPECT_EQ(t.unsent, Counts{});
    EXPECT_TRUE(t.dirty);
    t.unsent = {9, 1.0};
    EXPECT_EQ(take_pending_batch(t), b);  // pending first, unchanged
    EXPECT_EQ(t.unsent, (Counts{9, 1.0}));

    EXPECT_EQ(write_leaderboard_entry("id", "N\"ame", "0.1.26", Batch{1, 2, 3.0, 4}),
              R"({"id":"id","nickname":"N\"ame","version":"0.1.26","seq":1,"keys":2,"meters":3.0,"seconds":4})");
    for (auto [reply, ok] : std::initializer_list<std::pair<const char*, bool>>{
             {R"({"ok":true})", true},
             {R"({"rank":3,"ok":true})", true},
             {R"({"ok":false})", false},
             {R"({"ok":1})", false},
             {R"({})", false},
             {R"([true])", false},
             {"<html>", false},
             {"", false}})
        EXPECT_EQ(leaderboard_reply_accepted(reply), ok) << reply;
}

TEST(Leaderboard, JoinedUserSubmitsAtTheRequestedCheckpointAndThenEveryPeriod) {
    Fixture f;
    f.host->join();
    f.host->totals.unsent = {5, 1.5};
    f.host->totals.sequence = 4;
    f.host->submit_now = true;
    f.transport.set_handler([](const auto&) { return net::TransportReply{200, R"({"ok":true})"}; });
    ScriptedInbox inbox{f.clock};
    inbox.at(40s, [&] { f.host->with_totals([](Totals& t) { record_activity(t, 100, 2, 0.0, true); }); });
    inbox.exit_at(100s, 0);

    run_leaderboard(inbox.fn(), f.deps(60s));

    // 30 s: asked for; 90 s: the period (next batch carries the seconds since).
    EXPECT_EQ(f.bodies(), (std::vector<std::string>{entry(5, 5, "1.5", 30), entry(6, 2, "0.0", 60)}));
    auto x = f.transport.exchanges().at(0);
    EXPECT_EQ(x.host, "127.0.0.1");
    EXPECT_EQ(x.port, 9);
    EXPECT_EQ(x.path, "/api/leaderboard/submit");
    EXPECT_EQ(x.timeouts.receive_ms, 10000u);
    EXPECT_EQ(f.log, (std::vector<std::string>{"leaderboard seq 5 sent", "leaderboard seq 6 sent"}));
    auto saved = parse_totals(read_text(f.dir.path() / "activity.json"));
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->pending);
    EXPECT_EQ(saved->sequence, 6u);
    EXPECT_EQ(f.host->ended_with, 0);
}

TEST(Leaderboard, UnacceptedBatchIsResentWithItsSeqWhileNewCountsWait) {
    Fixture f;
    f.host->join();
    f.host->totals.unsent = {5, 0.0};
    f.host->submit_now = true;
    std::string long_reply = std::string(119, 'x') + "\xC3\xA9";  // cut inside the last letter
    f.transport.queue(std::unexpected("could not connect"));
    f.transport.queue_ok(long_reply);
    f.transport.queue_ok(R"({"ok":false})");
    f.transport.queue_ok(R"({"ok":true})");
    f.transport.set_handler([](const auto&) { return net::TransportReply{200, R"({"ok":true})"}; });
    ScriptedInbox inbox{f.clock};
    inbox.at(40s, [&] { f.host->with_totals([](Totals& t) { record_activity(t, 100, 7, 0.0, true); }); });
    inbox.exit_at(275s, 0);

    run_leaderboard(inbox.fn(), f.deps(60s));

    // Due at 30 (asked), 90, 150, 210 and 270 s.
    EXPECT_EQ(f.bodies(), (std::vector<std::string>{entry(1, 5, "0.0", 30), entry(1, 5, "0.0", 30),
                                                     entry(1, 5, "0.0", 30), entry(1, 5, "0.0", 30),
                                                     entry(2, 7, "0.0", 240)}));
    EXPECT_EQ(f.log, (std::vector<std::string>{
                         "leaderboard seq 1 failed: could not connect",
                         "leaderboard seq 1 rejected: " + std::string(119, 'x') + "\xEF\xBF\xBD",
                         "leaderboard seq 1 rejected: {\"ok\":false}",
                         "leaderboard seq 1 sent",
                         "leaderboard seq 2 sent",
                     }));
}

TEST(Leaderboard, WithoutConsentNothingIsSentButTheTotalsAreSaved) {
    Fixture f;
    f.host->totals.unsent = {};
    record_activity(f.host->totals, 3, 9, 0.0, false);
    f.host->submit_now = true;
    ScriptedInbox inbox{f.clock};
    bool saved_at_checkpoint = false;
    inbox.at(31s, [&] { saved_at_checkpoint = fs::exists(f.dir.path() / "activity.json"); });
    inbox.exit_at(1000s, 0);
    run_leaderboard(inbox.fn(), f.deps());
    EXPECT_TRUE(saved_at_checkpoint);
    EXPECT_EQ(f.transport.count(), 0u);
    EXPECT_EQ(parse_totals(read_text(f.dir.path() / "activity.json"))->all.keys, 9u);
    EXPECT_EQ(f.host->ended_at - inbox.start, 1000s);  // ended at the first poll
}

TEST(Leaderboard, ClosedChannelEndsTheThreadWithoutExiting) {
    Fixture f;
    ScriptedInbox inbox{f.clock};
    inbox.at(5s, [] {});
    run_leaderboard(inbox.fn(), f.deps());
    EXPECT_FALSE(f.host->ended_with);
}

// When the program ends after the exit code is taken, by farewell and submission.
TEST(LeaderboardExit, EndsWhenTheFarewellAndTheSubmissionAreDoneOrAtTheDeadline) {
    enum class Submission { none, done_at_once, never_done };
    struct Case {
        const char* name;
        bool farewell;
        std::optional<milliseconds> farewell_done_at;
        Submission submission;
        milliseconds ends_at;
    };
    const Case cases[] = {
        {"nothing to wait for", false, std::nullopt, Submission::none, 0ms},
        {"farewell done at 5.0 s", true, 5000ms, Submission::done_at_once, 5000ms},
        {"farewell done at 1.0 s, submission still running", true, 1000ms, Submission::never_done, 5450ms},
        {"farewell never done", true, std::nullopt, Submission::done_at_once, 5350ms},
        {"farewell never done, submission still running", true, std::nullopt, Submission::never_done, 5450ms},
        {"no farewell, submission done", false, std::nullopt, Submission::done_at_once, 0ms},
        {"no farewell, submission still running", false, std::nullopt, Submission::never_done, 5450ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.host->join();
        f.host->totals.dirty = true;
        if (c.submission != Submission::none) f.host->totals.unsent = {4, 0.5};
        f.host->running = c.farewell;
        f.transport.queue_ok(R"({"ok":true})");
        auto deps = f.deps();
        if (c.submission == Submission::done_at_once)
            deps.start_thread = [](std::function<void()> body) { body(); return true; };
        const auto t0 = f.clock.mono_now();
        f.clock.on_sleep([&](auto) {
            if (c.farewell_done_at && f.clock.mono_now() - t0 >= *c.farewell_done_at) f.host->done = true;
        });

        leaderboard_exit_handover(41, deps);

        EXPECT_EQ(f.host->ended_with, 41);
        EXPECT_EQ(std::chrono::duration_cast<milliseconds>(f.host->ended_at - t0), c.ends_at);
        EXPECT_EQ(f.transport.count(), c.submission == Submission::done_at_once ? 1u : 0u);
        // The totals reached the disk before anything else, with the batch pending.
        auto saved = parse_totals(read_text(f.dir.path() / "activity.json"));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->pending.has_value(), c.submission == Submission::never_done);
        if (c.submission == Submission::done_at_once) {
            auto x = f.transport.exchanges().at(0);
            EXPECT_EQ(x.timeouts.resolve_ms, 1400u);
            EXPECT_EQ(x.timeouts.receive_ms, 1400u);
            EXPECT_EQ(x.proxy, std::nullopt);
            EXPECT_EQ(x.body, entry(1, 4, "0.5", 1));
            EXPECT_EQ(f.log, std::vector<std::string>{"leaderboard seq 1 sent (exit)"});
        }
    }
}

TEST(LeaderboardExit, LateResultsAndFailuresOfTheExitSubmission) {
    struct Case {
        std::expected<net::TransportReply, std::string> reply;
        std::string log;
        bool pending_after;
    };
    const Case cases[] = {
        {net::TransportReply{200, R"({"ok":true})"}, "leaderboard seq 3 sent (exit)", false},
        {net::TransportReply{200, R"({"ok":false})"}, "leaderboard seq 3 rejected (exit): {\"ok\":false}", true},
        {std::unexpected("request failed (28)"), "leaderboard seq 3 skipped on exit: request failed (28)", true},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.host->join();
        f.host->totals.unsent = {1, 0.0};
        f.host->totals.sequence = 2;
        f.transport.queue(c.reply);
        auto deps = f.deps();
        leaderboard_exit_handover(0, deps);
        ASSERT_EQ(f.deferred.size(), 1u);
        f.deferred[0]();  // the submission's thread finishes after the deadline
        EXPECT_EQ(f.log, std::vector<std::string>{c.log});
        EXPECT_EQ(parse_totals(read_text(f.dir.path() / "activity.json"))->pending.has_value(), c.pending_after);
    }
}

TEST(LeaderboardExit, NoSubmissionWhenTheSaveFailsOrConsentChanged) {
    Fixture failing;
    failing.host->join();
    failing.host->totals.unsent = {1, 0.0};
    failing.host->totals.keep_file = true;  // the file could not be read at start, and still cannot
    fs::create_directories(failing.dir.path() / "activity.json" / "occupied");
    failing.host->running = true;
    failing.host->done = true;
    auto failing_deps = failing.deps();
    leaderboard_exit_handover(0, failing_deps);
    EXPECT_TRUE(failing.deferred.empty());
    EXPECT_EQ(failing.host->ended_at, failing.clock.mono_now());

    // Nobody joined: the unsent share stays empty, nothing to send.
    Fixture unjoined;
    unjoined.host->totals.unsent = {1, 0.0};
    auto unjoined_deps = unjoined.deps();
    leaderboard_exit_handover(0, unjoined_deps);
    EXPECT_TRUE(unjoined.deferred.empty());
    EXPECT_EQ(unjoined.host->ended_with, 0);
}

TEST(LeaderboardExit, ShutdownEndsAPeriodicSubmissionInFlight) {
    // A service that never answers: without the shutdown signal the loop would
    // sit in the request for its full timeouts before taking the exit code.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    testing::LoopbackHttpServer server([&](const auto&) {
        std::unique_lock lock(m);
        cv.wait_for(lock, 20s, [&] { return release; });
        return testing::LoopbackHttpServer::response(200, R"({"ok":true})");
    });
    Fixture f;
    f.host->join();
    f.host->totals.unsent = {3, 0.0};
    f.host->submit_now = true;
    net::HttpCancel shutdown;
    auto deps = f.deps();
    LeaderboardDeps real{.host = deps.host, .activity_path = deps.activity_path, .api_base = server.base(),
                         .period = deps.period, .clock = f.clock, .transport = net::curl_transport(),
                         .env = deps.env, .shutdown = &shutdown, .log = deps.log, .start_thread = deps.start_thread};
    ScriptedInbox inbox{f.clock};
    inbox.exit_at(31s, 0);

    std::thread exit_request([&] {
        server.wait_for_requests(1);
        shutdown.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    run_leaderboard(inbox.fn(), std::move(real));
    const auto took = std::chrono::steady_clock::now() - started;
    exit_request.join();
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();

    EXPECT_LT(took, 3s);
    EXPECT_EQ(f.log.at(0), "leaderboard seq 1 failed: request failed (42)");
    EXPECT_EQ(f.host->ended_with, 0);
    // The batch stays pending and goes out with the exit submission.
    EXPECT_EQ(f.deferred.size(), 1u);
}

}  // namespace
}  // namespace zephlin
