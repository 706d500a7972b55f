#include "rewards/referral.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <thread>

#include "app/fake_app.h"
#include "app/settings_store.h"
#include "base/system_services.h"
#include "net/http_client_test_server.h"
#include "rewards/activity.h"
#include "rewards/merit.h"
#include "rewards/referral_commands.h"
#include "rewards/referral_wallet.h"
#include "wallet/wallet.h"
#include "support/test_support.h"

namespace zephlin {
namespace {

using testing::LoopbackHttpServer;
using testing::RecordedHttpRequest;

using testing::env_of;

constexpr const char* kCode = "ABCD2345";

// ---- merit tiers, milestones and the invite link ----

TEST(Merit, TiersAndMilestones) {
    struct Case {
        uint32_t count;
        uint8_t tier;
        std::optional<uint32_t> next;
    };
    const Case cases[] = {{0, 0, 1},   {1, 1, 5},     {4, 1, 5},           {5, 2, 30},
                          {29, 2, 30}, {30, 3, 200},  {199, 3, 200},       {200, 4, std::nullopt},
                          {4000000000u, 4, std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(merit_tier(c.count), c.tier) << c.count;
        EXPECT_EQ(next_merit_milestone(c.count), c.next) << c.count;
    }
}

TEST(Merit, InviteLinkUsesTheBuiltInServiceEvenUnderATestBase) {
    EXPECT_EQ(invite_link(std::nullopt), std::nullopt);
    EXPECT_EQ(invite_link(std::string(kCode)), "https://service.zephlin.app/?ref=ABCD2345");
}

// ---- test variables ----

TEST(ReferralEnvironment, TestValuesNeedAnAcceptedLoopbackBase) {
    struct Case {
        std::map<std::string, std::string> vars;
        int64_t expected;
    };
    const char* seconds = "ZEPHLIN_REFERRAL_TEST_SECONDS";
    const Case cases[] = {
        {{{seconds, "5"}}, -1},                                                         // no base
        {{{kReferralTestBaseVariable, "http://example.com"}, {seconds, "5"}}, -1},     // not loopback
        {{{kReferralTestBaseVariable, "http://127.0.0.1:9/"}, {seconds, "5"}}, 5},
        {{{kReferralTestBaseVariable, "http://localhost"}, {seconds, "3600"}}, 3600},
        {{{kReferralTestBaseVariable, "http://localhost"}, {seconds, "0"}}, -1},     // below the range
        {{{kReferralTestBaseVariable, "http://localhost"}, {seconds, "3601"}}, -1},  // above it
        {{{kReferralTestBaseVariable, "http://localhost"}, {seconds, "5s"}}, -1},
        {{{kReferralTestBaseVariable, "http://localhost"}, {seconds, " 5"}}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(referral_test_number(env_of(c.vars), seconds, -1, 1, 3600), c.expected);
    EXPECT_EQ(referral_base(env_of({{kReferralTestBaseVariable, "http://example.com"}})), "https://service.zephlin.app");
    EXPECT_EQ(referral_today(env_of({{kReferralTestBaseVariable, "http://localhost"},
                                     {"ZEPHLIN_REFERRAL_TEST_DAY_OFFSET", "3"}}),
                             100),
              103);
}

TEST(ReferralEnvironment, RefreshWaitIsTwentyFourToThirtySixMinutes) {
    struct FixedRandom : RandomSource {
        std::vector<uint8_t> bytes;
        bool fail = false;
        int fill(std::span<uint8_t> out) override {
            if (fail) return 5;
            for (size_t i = 0; i < out.size(); ++i) out[i] = i < bytes.size() ? bytes[i] : 0;
            return 0;
        }
    };
    FixedRandom random;
    auto none = env_of({});
    random.bytes = {0x00, 0x00};
    EXPECT_EQ(referral_refresh_wait(none, random), std::chrono::seconds(1440));
    random.bytes = {0xff, 0xff};  // 65535 mod 721 = 645
    EXPECT_EQ(referral_refresh_wait(none, random), std::chrono::seconds(1440 + 645));
    random.fail = true;
    EXPECT_EQ(referral_refresh_wait(none, random), std::chrono::seconds(1800));
    EXPECT_EQ(referral_refresh_wait(env_of({{kReferralTestBaseVariable, "http://localhost:1"},
                                            {"ZEPHLIN_REFERRAL_TEST_SECONDS", "2"}}),
                                    random),
              std::chrono::seconds(2));
}

// ---- the status reply ----

TEST(ReferralStatusReply, OnlyAnObjectWithATextCodeAndAnUnsignedCountReads) {
    struct Case {
        std::string_view body;
        bool reads;
    };
    const Case cases[] = {
        {R"({"code":"ABCD2345","count":3})", true},
        {R"({"count":0,"code":"ABCD2345","extra":[1,{"a":null}]})", true},
        {R"({"code":"ABCD2345","count":4294967295})", true},
        {"", false},
        {"not json", false},
        {R"(["ABCD2345",3])", false},
        {R"({"code":"ABCD2345"})", false},
        {R"({"count":3})", false},
        {R"({"code":"ABCD2345","count":-1})", false},
        {R"({"code":"ABCD2345","count":4294967296})", false},
        {R"({"code":"ABCD2345","count":"3"})", false},
        {R"({"code":"ABCD2345","count":3.5})", false},
        {R"({"code":7,"count":3})", false},
        {R"({"code":"ABCD2345","count":3,"count":4})", false},  // a repeated key
        {R"({"code":"ABCD2345","count":3} trailing)", false},
    };
    for (const Case& c : cases) EXPECT_EQ(read_referral_status(c.body).has_value(), c.reads) << c.body;
}

// ---- the reward rules ----

TEST(ReferralRewards, NewInvitesGiveBoxesAndTicketsOnce) {
    struct Case {
        const char* name;
        uint32_t merit, claimed, pending;
        std::optional<uint32_t> last_seen;
        uint32_t count;
        // expected
        uint32_t invites, mystic, merit_after, claimed_after, pending_after;
        uint32_t last_seen_after;
    };
    const Case cases[] = {
        {"first three", 0, 0, 0, std::nullopt, 3, 3, 0, 3, 3, 3, 0},
        {"three to twelve", 3, 3, 3, 3, 12, 9, 1, 12, 12, 12, 3},
        {"nine to ten crosses a mystic step", 9, 9, 0, 9, 10, 1, 1, 10, 10, 1, 9},
        {"a lower count takes nothing back", 5, 5, 0, 5, 2, 0, 0, 2, 5, 0, 2},
        {"boxes stop at 99", 0, 0, 98, 0, 5, 5, 0, 5, 5, 99, 0},
        {"pending never wraps", 0, 0, 99, 0, 4294967295u, 4294967295u, 429496729, 4294967295u, 4294967295u, 99, 0},
        {"merit below claimed, same count", 2, 5, 0, 2, 2, 0, 0, 2, 5, 0, 2},
    };
    for (const Case& c : cases) {
        Settings s = default_settings();
        s.meritCount = c.merit;
        s.mysteryBox.referralBoxesClaimed = c.claimed;
        s.mysteryBox.pendingBoxes = c.pending;
        s.referralLastSeenCount = c.last_seen;
        InviteReward reward = apply_referral_count(s, c.count);
        EXPECT_EQ(reward.invites, c.invites) << c.name;
        EXPECT_EQ(reward.mystic_tickets, c.mystic) << c.name;
        EXPECT_EQ(s.meritCount, c.merit_after) << c.name;
        EXPECT_EQ(s.mysteryBox.referralBoxesClaimed, c.claimed_after) << c.name;
        EXPECT_EQ(s.mysteryBox.pendingBoxes, c.pending_after) << c.name;
        EXPECT_EQ(s.referralLastSeenCount, c.last_seen_after) << c.name;
    }
}

TEST(ReferralView, MembersInOrder) {
    Settings s = default_settings();
    s.referralCode = kCode;
    s.meritCount = 7;
    s.meritGlowEnabled = false;
    EXPECT_EQ(referral_view_json(s, "ja"),
              R"({"lang":"ja","link":"https://service.zephlin.app/?ref=ABCD2345","tier":2,"next":30,"meritCount":7,)"
              R"("meritGlowEnabled":false,"bubble":null,"bubbleKind":null,"referralNudgeOff":false})");
    s.referralCode.reset();
    s.meritCount = 250;
    EXPECT_EQ(referral_view_json(s, "en"),
              R"({"lang":"en","link":null,"tier":4,"next":null,"meritCount":250,)"
              R"("meritGlowEnabled":false,"bubble":null,"bubbleKind":null,"referralNudgeOff":false})");
}

// ---- refresh against a loopback service ----

struct Refresh {
    testing::TempFolder folder;
    testing::FakeApp app;
    std::shared_ptr<AppState> state;
    std::vector<InviteReward> granted;
    std::vector<uint32_t> box_events;  // pendingBoxes of each "mystery-box-updated"
    int settings_changed = 0;
    int tray_rebuilds = 0;
    bool fail_saves = false;

    explicit Refresh(Settings s = seeded()) {
        state = std::make_shared<AppState>(folder.path() / "settings.json", folder.path() / "activity.json",
                                           "https://example.invalid", folder.path(), std::move(s));
        *state->activity_totals.lock() = std::make_shared<Totals>();
        app.state = state;
    }
    static Settings seeded() {
        Settings s = default_settings();
        s.referralCode = kCode;
        return s;
    }
    ReferralLinks links(const std::string& base) {
        return ReferralLinks{
            .app = app,
            .state = *state,
            .transport = net::curl_transport(),
            .env = env_of({{kReferralTestBaseVariable, base}}),
            .lang = [] { return std::string_view("en"); },
            .save = [this](const Settings& s) -> std::expected<void, std::string> {
                if (fail_saves) return std::unexpected(std::string("write settings.json.tmp: No space left on device"));
                if (auto saved = save_settings(state->settings_path, s); !saved)
                    return std::unexpected(saved.error().message);
                return {};
            },
            .grant_tickets = [this](const InviteReward& r) { granted.push_back(r); },
            .mystery_box_updated = [this](const MysteryBoxState& box, uint64_t) {
                box_events.push_back(box.pendingBoxes);
            },
            .settings_changed = [this] { ++settings_changed; },
            .rebuild_tray = [this] { ++tray_rebuilds; },
        };
    }
    Settings live() { return state->shared_settings->snapshot(); }
};

std::string status_reply(uint32_t count, std::string_view code = kCode) {
    return LoopbackHttpServer::response(
        200, R"({"code":")" + std::string(code) + R"(","count":)" + std::to_string(count) + "}");
}

TEST(ReferralRefresh, AcceptedCountsRewardEachInviteOnce) {
    uint32_t count = 3;
    LoopbackHttpServer server([&](const RecordedHttpRequest&) { return status_reply(count); });
    Refresh f;
    auto links = f.links(server.base());

    auto view = refresh_referral_status(links);
    ASSERT_TRUE(view) << view.error();
    EXPECT_NE(view->find(R"("meritCount":3)"), std::string::npos);
    EXPECT_TRUE(server.requests()[0].head.starts_with("GET /api/referral/status?code=ABCD2345 HTTP/1.1"));
    ASSERT_EQ(f.granted.size(), 1u);
    EXPECT_EQ(f.granted[0].invites, 3u);
    EXPECT_EQ(f.granted[0].mystic_tickets, 0u);
    EXPECT_EQ(f.box_events, std::vector<uint32_t>{3});
    auto on_disk = load_settings(f.state->settings_path);
    ASSERT_TRUE(on_disk);
    EXPECT_EQ(on_disk->meritCount, 3u);
    EXPECT_EQ(on_disk->mysteryBox.referralBoxesClaimed, 3u);
    EXPECT_EQ(on_disk->mysteryBox.pendingBoxes, 3u);
    // The pages heard of it.
    EXPECT_EQ(f.app.calls, (std::vector<std::string>{
                               "emit_to invite referral-changed null",
                               R"(emit_to main merit-updated {"meritCount":3,"meritGlowEnabled":true,"bubble":null,)"
                               R"("bubbleKind":null,"referralNudgeOff":false})"}));
    EXPECT_EQ(f.settings_changed, 1);
    EXPECT_EQ(f.tray_rebuilds, 1);

    // The same count again changes nothing and grants nothing.
    ASSERT_TRUE(refresh_referral_status(links));
    EXPECT_EQ(f.granted.size(), 1u);
    EXPECT_EQ(f.settings_changed, 1);

    count = 12;
    ASSERT_TRUE(refresh_referral_status(links));
    ASSERT_EQ(f.granted.size(), 2u);
    EXPECT_EQ(f.granted[1].invites, 9u);
    EXPECT_EQ(f.granted[1].mystic_tickets, 1u);
    EXPECT_EQ(f.live().mysteryBox.pendingBoxes, 12u);

    // A lower count lowers the merit shown, and rewards nothing.
    count = 2;
    ASSERT_TRUE(refresh_referral_status(links));
    EXPECT_EQ(f.granted.size(), 2u);
    EXPECT_EQ(f.box_events.size(), 2u);
    EXPECT_EQ(f.live().meritCount, 2u);
    EXPECT_EQ(f.live().mysteryBox.referralBoxesClaimed, 12u);
}

// The tickets reach the wallet in the sync folder; a wallet that cannot be
// changed loses them without granting them again later.
TEST(ReferralRefresh, TicketsGoIntoTheSharedWallet) {
    uint32_t count = 3;
    LoopbackHttpServer server([&](const RecordedHttpRequest&) { return status_reply(count); });
    Refresh f;
    auto links = f.links(server.base());
    const auto sync = f.folder.path() / "sync";
    std::filesystem::create_directories(sync);
    links.grant_tickets = [&](const InviteReward& r) { grant_invite_tickets(sync, r); };
    testing::write_text(wallet_path(sync), R"({"v":1,"copper":500,"catGoldTickets":1,"fishMysticTickets":4})");

    ASSERT_TRUE(refresh_referral_status(links));
    auto wallet = load_wallet(sync);
    ASSERT_TRUE(wallet) << wallet.error();
    EXPECT_EQ(wallet->copper, 500u);
    EXPECT_EQ(wallet->cat_gold_tickets, 4u);
    EXPECT_EQ(wallet->fish_silver_tickets, 3u);
    EXPECT_EQ(wallet->fish_mystic_tickets, 4u);
    EXPECT_GT(wallet->updated_at, 0u);

    count = 12;
    ASSERT_TRUE(refresh_referral_status(links));
    ASSERT_TRUE(refresh_referral_status(links));
    wallet = load_wallet(sync);
    EXPECT_EQ(wallet->cat_gold_tickets, 13u);
    EXPECT_EQ(wallet->fish_silver_tickets, 12u);
    EXPECT_EQ(wallet->fish_mystic_tickets, 5u);

    // A wallet of a newer format gets the tickets too, written back as format 1.
    testing::write_text(wallet_path(sync), R"({"v":2,"catGoldTickets":0})");
    count = 15;
    ASSERT_TRUE(refresh_referral_status(links));
    wallet = load_wallet(sync);
    EXPECT_EQ(wallet->v, 1u);
    EXPECT_EQ(wallet->cat_gold_tickets, 3u);
    EXPECT_EQ(f.live().mysteryBox.referralBoxesClaimed, 15u);

    // A wallet that cannot be changed (its lock file cannot be opened) loses them.
    std::filesystem::remove(sync / "wallet.json.lock");
    std::filesystem::create_directory(sync / "wallet.json.lock");
    count = 18;
    ASSERT_TRUE(refresh_referral_status(links));
    EXPECT_EQ(load_wallet(sync)->cat_gold_tickets, 3u);
    EXPECT_EQ(f.live().mysteryBox.referralBoxesClaimed, 18u);

    // Without a sync folder there is nothing to credit.
    grant_invite_tickets(std::nullopt, InviteReward{2, 0});
}

TEST(ReferralRefresh, BadRepliesChangeNothing) {
    struct Case {
        const char* name;
        std::string reply;
        std::string error;  // empty: any text
    };
    const Case cases[] = {
        {"another code", status_reply(5, "ZZZZ2345"), "Unexpected referral code"},
        {"the own code in lower case", status_reply(5, "abcd2345"), "Unexpected referral code"},
        {"not a code at all", status_reply(5, "<b>x</b>"), "Unexpected referral code"},
        {"not JSON", LoopbackHttpServer::response(200, "<html>busy</html>"), ""},
        {"a negative count", LoopbackHttpServer::response(200, R"({"code":"ABCD2345","count":-4})"), ""},
        {"a count as text", LoopbackHttpServer::response(200, R"({"code":"ABCD2345","count":"4"})"), ""},
        {"too long", LoopbackHttpServer::response(200, R"({"code":"ABCD2345","count":4,"pad":")" +
                                                           std::string(3000, 'x') + "\"}"),
         "download is larger than expected"},
        {"a server error", LoopbackHttpServer::response(500, "{}"), ""},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer server([&](const RecordedHttpRequest&) { return c.reply; });
        Refresh f;
        auto result = refresh_referral_status(f.links(server.base()));
        ASSERT_FALSE(result) << c.name;
        if (!c.error.empty()) {
            EXPECT_EQ(result.error(), c.error) << c.name;
        }
        EXPECT_EQ(f.live().meritCount, 0u) << c.name;
        EXPECT_TRUE(f.granted.empty()) << c.name;
        EXPECT_TRUE(f.app.calls.empty()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(f.state->settings_path)) << c.name;
    }
}

TEST(ReferralRefresh, WithoutACodeNothingIsAsked) {
    int asked = 0;
    LoopbackHttpServer server([&](const RecordedHttpRequest&) {
        ++asked;
        return status_reply(1);
    });
    Settings s = default_settings();
    s.referralCode.reset();
    Refresh f(s);
    auto result = refresh_referral_status(f.links(server.base()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Referral code unavailable");
    EXPECT_EQ(asked, 0);
}

// A save that fails grants nothing; the next refresh whose save succeeds grants it once.
TEST(ReferralRefresh, FailedSaveGrantsNothingAndTheNextRefreshGrantsOnce) {
    LoopbackHttpServer server([&](const RecordedHttpRequest&) { return status_reply(4); });
    Refresh f;
    auto links = f.links(server.base());
    f.fail_saves = true;
    for (int i = 0; i < 2; ++i) {
        auto result = refresh_referral_status(links);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "write settings.json.tmp: No space left on device");
    }
    EXPECT_TRUE(f.granted.empty());
    EXPECT_TRUE(f.box_events.empty());
    EXPECT_EQ(f.live().meritCount, 0u);
    EXPECT_EQ(f.live().mysteryBox.pendingBoxes, 0u);

    f.fail_saves = false;
    ASSERT_TRUE(refresh_referral_status(links));
    ASSERT_TRUE(refresh_referral_status(links));
    ASSERT_EQ(f.granted.size(), 1u);
    EXPECT_EQ(f.granted[0].invites, 4u);
}

// While the service does not answer, the settings stay free for the other commands.
TEST(ReferralRefresh, AHangingServiceHoldsNoSettingsLock) {
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    LoopbackHttpServer server([&](const RecordedHttpRequest&) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
        return status_reply(1);
    });
    Refresh f;
    auto links = f.links(server.base());
    std::expected<std::string, std::string> result;
    std::thread refresh([&] { result = refresh_referral_status(links); });
    server.wait_for_requests(1);

    auto switched = set_referral_switch("invite", ReferralSwitch::merit_glow, false, links);
    EXPECT_TRUE(switched);
    EXPECT_FALSE(f.live().meritGlowEnabled);

    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    refresh.join();
    ASSERT_TRUE(result) << result.error();
    // The refresh worked on the settings as they were after the switch.
    EXPECT_EQ(f.live().meritCount, 1u);
    EXPECT_FALSE(f.live().meritGlowEnabled);
}

// ---- commands ----

TEST(ReferralCommands, WindowGuards) {
    Refresh f;
    auto links = f.links("http://127.0.0.1:1");
    for (const char* window : {"main", "stats", "name", ""}) {
        EXPECT_EQ(get_referral_info(window, *f.state, "en").error(), "Invite or settings window only");
        EXPECT_EQ(set_referral_switch(window, ReferralSwitch::nudge_off, true, links).error(),
                  "Invite or settings window only");
        EXPECT_FALSE(open_referral_showcase(window, f.live(), links.env));
    }
    EXPECT_TRUE(get_referral_info("invite", *f.state, "en"));
    EXPECT_TRUE(get_referral_info("settings", *f.state, "en"));
}

TEST(ReferralCommands, SwitchesSaveOnlyChangesAndKeepTheLiveValueWhenTheSaveFails) {
    Refresh f;
    auto links = f.links("http://127.0.0.1:1");
    // Unchanged: nothing saved, nothing sent.
    ASSERT_TRUE(set_referral_switch("settings", ReferralSwitch::merit_glow, true, links));
    EXPECT_FALSE(std::filesystem::exists(f.state->settings_path));
    EXPECT_TRUE(f.app.calls.empty());

    f.fail_saves = true;
    auto failed = set_referral_switch("settings", ReferralSwitch::nudge_off, true, links);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "write settings.json.tmp: No space left on device");
    EXPECT_FALSE(f.live().referralNudgeOff);

    f.fail_saves = false;
    auto view = set_referral_switch("invite", ReferralSwitch::nudge_off, true, links);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->ends_with(R"("referralNudgeOff":true})"));
    EXPECT_TRUE(load_settings(f.state->settings_path)->referralNudgeOff);
    EXPECT_EQ(f.settings_changed, 1);
    EXPECT_EQ(f.app.calls.size(), 2u);  // referral-changed, merit-updated
}

TEST(ReferralCommands, ShowcaseUrl) {
    struct Case {
        std::optional<std::string> code;
        std::string base;
        std::string url;
    };
    const Case cases[] = {
        {kCode, "http://127.0.0.1:8080/", "http://127.0.0.1:8080/invite/?code=ABCD2345"},
        {kCode, "http://localhost", "http://localhost/invite/?code=ABCD2345"},
        {std::nullopt, "http://localhost", "http://localhost/invite/"},
        {"abcd2345", "http://localhost", "http://localhost/invite/"},  // not a code
        {kCode, "http://example.com", "https://service.zephlin.app/invite/?code=ABCD2345"},
    };
    for (const Case& c : cases) {
        Settings s = default_settings();
        s.referralCode = c.code;
        auto url = open_referral_showcase("settings", s, env_of({{kReferralTestBaseVariable, c.base}}));
        ASSERT_TRUE(url);
        EXPECT_EQ(*url, c.url);
    }
}

TEST(ReferralCommands, PetsCountUpToTenPerDay) {
    Refresh f;
    auto save = [&](const Settings& s) -> std::expected<void, std::string> {
        if (auto saved = save_settings(f.state->settings_path, s); !saved) return std::unexpected(saved.error().message);
        return {};
    };
    for (int i = 0; i < 12; ++i) record_referral_pet("main", *f.state, 100, save);
    EXPECT_EQ(f.live().referralPets, (ReferralPets{100, 10}));
    EXPECT_EQ(load_settings(f.state->settings_path)->referralPets, (ReferralPets{100, 10}));
    record_referral_pet("main", *f.state, 101, save);
    EXPECT_EQ(f.live().referralPets, (ReferralPets{101, 1}));

    // Other windows, a hidden cat, reminders turned off, a failed save: nothing counts.
    record_referral_pet("settings", *f.state, 101, save);
    f.state->hidden_by_user = true;
    record_referral_pet("main", *f.state, 101, save);
    f.state->hidden_by_user = false;
    f.state->hiding_away = true;
    record_referral_pet("main", *f.state, 101, save);
    f.state->hiding_away = false;
    record_referral_pet("main", *f.state, 101, [](const Settings&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("disk full"));
    });
    f.state->shared_settings->write()->referralNudgeOff = true;
    record_referral_pet("main", *f.state, 101, save);
    EXPECT_EQ(f.live().referralPets, (ReferralPets{101, 1}));
}

}  // namespace
}  // namespace zephlin
