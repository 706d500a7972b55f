#include "rewards/referral_claim.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <thread>

#include "app/settings_store.h"
#include "base/crypto.h"
#include "net/http_client_test_server.h"
#include "rewards/activity.h"
#include "rewards/referral.h"
#include "support/test_support.h"

namespace zephlin {
namespace {

using testing::LoopbackHttpServer;
using testing::RecordedHttpRequest;

TEST(ReferralClaimInputs, InviterFileText) {
    struct Case {
        std::string_view text;
        std::optional<std::string> code;
    };
    const Case cases[] = {
        {"  ABCD2345\n", "ABCD2345"},
        {"\tABCD2345\r\n", "ABCD2345"},
        {"abcd2345", std::nullopt},   // no case folding
        {"ABCD23456", std::nullopt},  // nine characters
        {"ABCD 2345", std::nullopt},
        {"ABCD2340", std::nullopt},   // 0 is not in the alphabet
        {"", std::nullopt},
        {"\xEF\xBB\xBF" "ABCD2345", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(inviter_code_from_text(c.text), c.code) << c.text;
}

TEST(ReferralClaimInputs, DeviceHashFromTheMachineIdentity) {
    const std::string id = "4f1c0a7e9b2d4e6f8a1b3c5d7e9f0a1b";
    EXPECT_EQ(device_hash_of(id + "\n"), sha256_hex(std::string(kDeviceHashTag) + id));
    EXPECT_EQ(device_hash_of(id)->size(), 64u);
    EXPECT_EQ(device_hash_of("0123456789abcde"), std::nullopt);  // 15 bytes
    EXPECT_EQ(device_hash_of("   \n"), std::nullopt);
    EXPECT_TRUE(device_hash_of("0123456789abcdef"));  // 16 bytes

    // The first file that holds a usable identity wins.
    testing::TempFolder folder;
    testing::write_text(folder.path() / "short", "abc\n");
    testing::write_text(folder.path() / "good", id + "\n");
    EXPECT_EQ(machine_device_hash({folder.path() / "missing", folder.path() / "short", folder.path() / "good"}),
              device_hash_of(id));
    EXPECT_EQ(machine_device_hash({folder.path() / "missing"}), std::nullopt);
}

TEST(ReferralClaimInputs, ClaimBodyHasSortedKeys) {
    ReferralClaim claim{"0123456789abcdef0123456789abcdef", std::nullopt, false, 42, "ABCD2345", "QRST6789"};
    EXPECT_EQ(referral_claim_json(claim),
              R"({"claimant":"0123456789abcdef0123456789abcdef","deviceHash":null,"hasMouse":false,"keys":42,)"
              R"("ownCode":"ABCD2345","ref":"QRST6789","verifyMode":"active"})");
}

TEST(ReferralClaimInputs, ReplyDecidesTheOutcome) {
    struct Case {
        std::string_view body;
        ClaimReply outcome;
    };
    const Case cases[] = {
        {R"({"ok":true})", ClaimReply::accepted},
        {R"({"ok":true,"reason":"counted"})", ClaimReply::accepted},
        {R"({"ok":true,"reason":7})", ClaimReply::accepted},
        {R"({"ok":true,"reason":"pending_activity"})", ClaimReply::pending},
        {R"({"ok":true,"reason":"same_ip_pending"})", ClaimReply::pending},
        {R"({"ok":false})", ClaimReply::refused},
        {R"({"ok":"true"})", ClaimReply::refused},
        {R"({"ok":1})", ClaimReply::refused},
        {R"({})", ClaimReply::refused},
        {R"([true])", ClaimReply::refused},
        {"true", ClaimReply::refused},
        {"", ClaimReply::refused},
        {"<html>", ClaimReply::refused},
    };
    for (const Case& c : cases) EXPECT_EQ(read_claim_reply(c.body), c.outcome) << c.body;
}

// ---- the claim against a loopback service ----

struct Claim {
    testing::TempFolder folder;
    std::filesystem::path program_dir = folder.path() / "program";
    std::shared_ptr<AppState> state;
    FakeClock clock;
    std::vector<std::chrono::steady_clock::duration> slept;

    Claim() {
        std::filesystem::create_directories(program_dir);
        Settings s = default_settings();
        s.referralCode = "ABCD2345";
        s.referralDeviceId = "0123456789abcdef0123456789abcdef";
        state = std::make_shared<AppState>(folder.path() / "settings.json", folder.path() / "activity.json",
                                           "https://example.invalid", folder.path(), std::move(s));
        auto totals = std::make_shared<Totals>();
        totals->all = Counts{1234, 0.0};
        *state->activity_totals.lock() = totals;
        testing::write_text(folder.path() / "machine-id", "4f1c0a7e9b2d4e6f8a1b3c5d7e9f0a1b\n");
        clock.on_sleep([this](auto d) { slept.push_back(d); });
    }
    ClaimLinks links(const std::string& base, std::map<std::string, std::string> vars = {}) {
        vars[kReferralTestBaseVariable] = base;
        if (!vars.contains("ZEPHLIN_REFERRAL_DELAY_SECONDS")) vars["ZEPHLIN_REFERRAL_DELAY_SECONDS"] = "0";
        return ClaimLinks{
            .state = *state,
            .transport = net::curl_transport(),
            .env = [vars](const char* name) -> std::optional<std::string> {
                auto it = vars.find(name);
                return it == vars.end() ? std::nullopt : std::optional(it->second);
            },
            .clock = clock,
            .program_dir = program_dir,
            .machine_id_files = {folder.path() / "machine-id"},
            .save = [this](const Settings& s) -> std::expected<void, std::string> {
                if (auto saved = save_settings(state->settings_path, s); !saved)
                    return std::unexpected(saved.error().message);
                return {};
            },
        };
    }
    bool claimed() { return state->shared_settings->snapshot().referralClaimed; }
    bool inviter_file() { return std::filesystem::exists(program_dir / kInviterFileName); }
};

std::string ok_reply(std::string_view body) { return LoopbackHttpServer::response(200, std::string(body)); }

TEST(ReferralClaim, AcceptedClaimIsMarkedAndTheInviterFileRemoved) {
    LoopbackHttpServer server([](const RecordedHttpRequest&) { return ok_reply(R"({"ok":true})"); });
    Claim f;
    testing::write_text(f.program_dir / kInviterFileName, "  QRST6789\n");
    claim_referral(f.links(server.base()));

    ASSERT_EQ(server.requests().size(), 1u);
    const auto request = server.requests()[0];
    EXPECT_TRUE(request.head.starts_with("POST /api/referral/claim HTTP/1.1"));
    EXPECT_EQ(request.body, R"({"claimant":"0123456789abcdef0123456789abcdef","deviceHash":")" +
                                *device_hash_of("4f1c0a7e9b2d4e6f8a1b3c5d7e9f0a1b") +
                                R"(","hasMouse":false,"keys":1234,"ownCode":"ABCD2345","ref":"QRST6789",)"
                                R"("verifyMode":"active"})");
    EXPECT_TRUE(f.claimed());
    EXPECT_TRUE(load_settings(f.state->settings_path)->referralClaimed);
    EXPECT_FALSE(f.inviter_file());
    EXPECT_TRUE(f.slept.empty());  // a delay of 0 sends at once
}

TEST(ReferralClaim, PendingRefusedAndBadRepliesLeaveTheClaimOpen) {
    const std::string replies[] = {
        ok_reply(R"({"ok":true,"reason":"pending_activity"})"),
        ok_reply(R"({"ok":true,"reason":"same_ip_pending"})"),
        ok_reply(R"({"ok":false,"reason":"self_referral"})"),
        ok_reply(R"({"ok":"true"})"),
        ok_reply("not json"),
        ok_reply(std::string(3000, ' ') + R"({"ok":true})"),  // over the 2048-byte cap
        LoopbackHttpServer::response(403, R"({"ok":true})"),
    };
    for (const std::string& reply : replies) {
        LoopbackHttpServer server([&](const RecordedHttpRequest&) { return reply; });
        Claim f;
        testing::write_text(f.program_dir / kInviterFileName, "QRST6789");
        claim_referral(f.links(server.base()));
        EXPECT_EQ(server.requests().size(), 1u) << reply;
        EXPECT_FALSE(f.claimed()) << reply;
        EXPECT_FALSE(std::filesystem::exists(f.state->settings_path)) << reply;
        EXPECT_TRUE(f.inviter_file()) << reply;
    }
}

TEST(ReferralClaim, ClaimGoesOutWithoutAnInviterOrAMachineIdentity) {
    struct Case {
        const char* inviter;  // null: no file
        const char* machine_id;
    };
    const Case cases[] = {{nullptr, "4f1c0a7e9b2d4e6f8a1b3c5d7e9f0a1b"},
                          {"abcd2345", "4f1c0a7e9b2d4e6f8a1b3c5d7e9f0a1b"},
                          {"ABCD23456", "4f1c0a7e9b2d4e6f8a1b3c5d7e9f0a1b"},
                          {"QRST6789", "0123456789abcde"}};
    for (const Case& c : cases) {
        LoopbackHttpServer server([](const RecordedHttpRequest&) { return ok_reply(R"({"ok":true})"); });
        Claim f;
        if (c.inviter) testing::write_text(f.program_dir / kInviterFileName, c.inviter);
        testing::write_text(f.folder.path() / "machine-id", c.machine_id);
        auto totals = *f.state->activity_totals.lock();
        totals->all = Counts{0, 12.5};
        claim_referral(f.links(server.base()));
        ASSERT_EQ(server.requests().size(), 1u);
        const std::string body = server.requests()[0].body;
        const bool short_id = std::string_view(c.machine_id).size() <= 15;
        EXPECT_EQ(body.find(R"("deviceHash":null)") != std::string::npos, short_id) << body;
        EXPECT_NE(body.find(R"("hasMouse":true,"keys":0)"), std::string::npos) << body;
        const bool valid_ref = c.inviter && std::string_view(c.inviter) == "QRST6789";
        EXPECT_EQ(body.find(R"("ref":null)") != std::string::npos, !valid_ref) << body;
        EXPECT_TRUE(f.claimed());
    }
}

TEST(ReferralClaim, NothingIsSentWhenClaimedOrWithoutIdentityOrWhileShuttingDown) {
    int asked = 0;
    LoopbackHttpServer server([&](const RecordedHttpRequest&) {
        ++asked;
        return ok_reply(R"({"ok":true})");
    });
    using Change = std::function<void(Claim&)>;
    const Change changes[] = {
        [](Claim& f) { f.state->shared_settings->write()->referralClaimed = true; },
        [](Claim& f) { f.state->shared_settings->write()->referralDeviceId.reset(); },
        [](Claim& f) { f.state->shared_settings->write()->referralCode.reset(); },
        [](Claim& f) { f.state->shutting_down = true; },
    };
    for (const auto& change : changes) {
        Claim f;
        change(f);
        claim_referral(f.links(server.base()));
    }
    EXPECT_EQ(asked, 0);
}

TEST(ReferralClaim, DelayComesFromTheTestVariableOnlyUnderATestBase) {
    LoopbackHttpServer server([](const RecordedHttpRequest&) { return ok_reply(R"({"ok":false})"); });
    struct Case {
        const char* delay;
        std::chrono::seconds slept;
    };
    const Case cases[] = {{"7", std::chrono::seconds(7)}, {"3601", std::chrono::seconds(30)},
                          {"-1", std::chrono::seconds(30)}, {"x", std::chrono::seconds(30)}};
    for (const Case& c : cases) {
        Claim f;
        claim_referral(f.links(server.base(), {{"ZEPHLIN_REFERRAL_DELAY_SECONDS", c.delay}}));
        ASSERT_EQ(f.slept.size(), 1u) << c.delay;
        EXPECT_EQ(f.slept[0], c.slept) << c.delay;
    }
}

// A failed save keeps the claim open for the next start, and the inviter file with it.
TEST(ReferralClaim, FailedSaveKeepsTheClaimOpen) {
    LoopbackHttpServer server([](const RecordedHttpRequest&) { return ok_reply(R"({"ok":true})"); });
    Claim f;
    testing::write_text(f.program_dir / kInviterFileName, "QRST6789");
    auto links = f.links(server.base());
    links.save = [](const Settings&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("disk full"));
    };
    claim_referral(links);
    EXPECT_FALSE(f.claimed());
    EXPECT_TRUE(f.inviter_file());
}

// A service that never answers holds no lock: the settings stay usable until it lets go.
TEST(ReferralClaim, AHangingServiceHoldsNoLock) {
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    LoopbackHttpServer server([&](const RecordedHttpRequest&) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
        return ok_reply(R"({"ok":true})");
    });
    Claim f;
    auto links = f.links(server.base());
    std::thread claim([&] { claim_referral(links); });
    server.wait_for_requests(1);
    f.state->shared_settings->write()->meritCount = 9;
    (void)f.state->activity_totals.lock();
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    claim.join();
    EXPECT_TRUE(f.claimed());
    EXPECT_EQ(f.state->shared_settings->snapshot().meritCount, 9u);
}

}  // namespace
}  // namespace zephlin
