#include "bridge/bridge_routes.h"

#include <gtest/gtest.h>

#include "app/fake_app.h"
#include "bridge/bridge_app_host.h"
#include "bridge/bridge_file_wallet.h"
#include "bridge_fixture.h"
#include "bridge_packs.h"
#include "support/test_support.h"
#include "wallet/wallet.h"

namespace zephlin {
namespace {

using bridge::BridgeAnswer;
using bridge::ItemKind;
using testing::keyboard_body;
using testing::skin_body;

Json body_json(const BridgeAnswer& answer) { return Json::parse(answer.body.value_or("null")); }

TEST(BridgePrices, CommunityPricesFollowLikesDownloadsAndFeatured) {
    const std::pair<std::string, std::uint64_t> skins[] = {
        {R"({})", 1500},
        {R"({"likes":49,"downloads":49})", 2500},
        {R"({"likes":50})", 4000},
        {R"({"downloads":50})", 4000},
        {R"({"featured":true})", 4000},
        {R"({"featured":"true","likes":14,"downloads":9})", 1500},
        {R"({"likes":15})", 2500},
        {R"({"downloads":10})", 2500},
        {R"({"likes":20.0,"downloads":-10})", 1500},  // not non-negative integers: 0
        {R"({"likes":"99"})", 1500},
        {R"({"likes":18446744073709551615})", 4000},
        {R"([1,2])", 1500},
    };
    for (const auto& [body, price] : skins)
        EXPECT_EQ(bridge::community_price(ItemKind::skin, Json::parse(body)), price) << body;
    EXPECT_EQ(bridge::community_price(ItemKind::keyboard, Json::parse(R"({"likes":500,"featured":true})")), 1000u);
}

// The program's host on a real library and a real wallet file, in a temporary roaming folder.
class BridgeRoutes : public ::testing::Test {
protected:
    testing::TempFolder dir;
    testing::ScopedEnv appdata{"APPDATA", dir.path().string()};
    std::filesystem::path sync = dir.path() / "Zephlin" / "sync";
    testing::FakeApp app;
    bridge::AppBridgeHost host{app};
    bridge::FileBridgeWallet wallet{[this] { return sync; }};

    BridgeAnswer call(std::string_view method, std::string_view path, std::string_view body = "") {
        return bridge::route_bridge_request(method, path, body, host, wallet);
    }
    void set_wallet(std::uint64_t copper, bool free_claimed, std::vector<std::string> owned = {}) {
        WalletRecord w;
        w.copper = copper;
        w.ugc_free_claimed = free_claimed;
        w.owned_ugc_ids = std::move(owned);
        ASSERT_TRUE(save_wallet(sync, w));
    }
    WalletRecord stored() { return load_wallet(sync).value(); }
    std::optional<std::string> worn() {
        auto state = read_active_workshop_state();
        return state && state->skin ? std::optional(state->skin->id) : std::nullopt;
    }
};

TEST_F(BridgeRoutes, FirstCommunityItemIsFreeThenCopperIsCharged) {
    auto first = call("POST", "/api/apply-skin", skin_body("comm_a", R"(,"likes":50)"));
    ASSERT_EQ(first.status, 200) << *first.body;
    Json answer = body_json(first);
    EXPECT_EQ(answer["costCopper"], 0);
    EXPECT_EQ(answer["alreadyOwned"], false);
    EXPECT_EQ(answer["item"]["id"], "comm_a");
    EXPECT_EQ(answer["wallet"]["ugcFreeClaimed"], true);
    EXPECT_EQ(worn(), "comm_a");
    EXPECT_TRUE(stored().ugc_free_claimed);
    EXPECT_EQ(stored().owned_ugc_ids, std::vector<std::string>{"comm_a"});

    // Nothing left to pay with.
    auto second = call("POST", "/api/apply-skin", skin_body("comm_b"));
    EXPECT_EQ(second.status, 402);
    EXPECT_EQ(body_json(second)["error"], "insufficient_copper:0:1500");
    EXPECT_EQ(body_json(second)["costCopper"], 1500);
    EXPECT_EQ(worn(), "comm_a");

    // Paid: the price comes off, the id is owned, and the answer shows the wallet after the charge.
    set_wallet(5000, true, {"comm_a"});
    auto paid = call("POST", "/api/apply-skin", skin_body("comm_b", R"(,"likes":15)"));
    ASSERT_EQ(paid.status, 200) << *paid.body;
    EXPECT_EQ(body_json(paid)["costCopper"], 2500);
    EXPECT_EQ(body_json(paid)["wallet"]["copper"], 2500);
    EXPECT_EQ(stored().copper, 2500u);
    EXPECT_EQ(stored().owned_ugc_ids, (std::vector<std::string>{"comm_a", "comm_b"}));
    EXPECT_GT(stored().updated_at, 0u);
    EXPECT_EQ(worn(), "comm_b");

    // A keyboard theme costs 1000.
    auto keyboard = call("POST", "/api/apply-keyboard", keyboard_body("comm_kb", R"(,"likes":99)"));
    ASSERT_EQ(keyboard.status, 200) << *keyboard.body;
    EXPECT_EQ(body_json(keyboard)["costCopper"], 1000);
    EXPECT_EQ(body_json(keyboard)["item"]["id"], "comm_kb");
    EXPECT_EQ(stored().copper, 1500u);
}

TEST_F(BridgeRoutes, OwnedItemIsAppliedAgainWithoutTouchingTheWallet) {
    set_wallet(0, true, {"comm_a"});
    const std::string before = testing::read_text(wallet_path(sync));
    auto again = call("POST", "/api/apply-skin", skin_body("comm_a", R"(,"featured":true)"));
    ASSERT_EQ(again.status, 200) << *again.body;
    EXPECT_EQ(body_json(again)["alreadyOwned"], true);
    EXPECT_EQ(body_json(again)["costCopper"], 0);
    EXPECT_EQ(testing::read_text(wallet_path(sync)), before);
}

TEST_F(BridgeRoutes, InvalidPackIsRefusedBeforeAnyCopperMoves) {
    set_wallet(5000, true);
    const std::string before = testing::read_text(wallet_path(sync));
    auto bad = call("POST", "/api/apply-skin", skin_body("comm_bad", "", "red"));
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(body_json(bad)["ok"], false);
    EXPECT_FALSE(body_json(bad)["error"].get<std::string>().empty());
    EXPECT_EQ(testing::read_text(wallet_path(sync)), before);
    // Nor is the free first item spent on a pack that cannot be worn.
    set_wallet(0, false);
    EXPECT_EQ(call("POST", "/api/apply-keyboard", R"({"id":"comm_kb","format":"other"})").status, 400);
    EXPECT_FALSE(stored().ugc_free_claimed);
}

TEST_F(BridgeRoutes, PaidItemIsRefundedWhenTheLibraryFails) {
    set_wallet(5000, true, {"comm_old"});
    // The library folder cannot be made: a file is in its place.
    std::filesystem::create_directories(dir.path() / "com.zephlin.desktop");
    testing::write_text(dir.path() / "com.zephlin.desktop" / "workshop-skins", "not a folder");
    auto failed = call("POST", "/api/apply-skin", skin_body("comm_x"));
    EXPECT_EQ(failed.status, 400);
    EXPECT_EQ(stored().copper, 5000u);
    EXPECT_EQ(stored().owned_ugc_ids, std::vector<std::string>{"comm_old"});
    // The free first item stays taken.
    set_wallet(0, false);
    EXPECT_EQ(call("POST", "/api/apply-skin", skin_body("comm_y")).status, 400);
    EXPECT_TRUE(stored().ugc_free_claimed);
    EXPECT_EQ(stored().owned_ugc_ids, std::vector<std::string>{"comm_y"});
}

TEST_F(BridgeRoutes, BlanksAroundACommunityIdDoNotMakeItOfficial) {
    set_wallet(1500, true);
    // Trimmed, " comm_t " is a community id; the pack itself carries it untrimmed,
    // which is no valid file id, so it is refused before anything is charged.
    auto answer = call("POST", "/api/apply-skin", skin_body(" comm_t "));
    EXPECT_EQ(answer.status, 400);
    EXPECT_FALSE(body_json(answer).contains("itemId"));
    EXPECT_EQ(stored().copper, 1500u);
    EXPECT_TRUE(stored().owned_ugc_ids.empty());
}

TEST_F(BridgeRoutes, NoSyncFolderRefusesCommunityItemsButNotStarters) {
    sync.clear();
    EXPECT_EQ(call("POST", "/api/apply-skin", skin_body("comm_a")), bridge::error_answer(500, "wallet_unavailable"));
    auto starter = call("POST", "/api/apply-skin", skin_body("skin_calico"));
    ASSERT_EQ(starter.status, 200) << *starter.body;
    EXPECT_EQ(body_json(starter)["costCopper"], 0);
    EXPECT_EQ(body_json(starter)["wallet"]["copper"], 0);
    EXPECT_FALSE(body_json(starter).contains("alreadyOwned"));
    EXPECT_EQ(worn(), "skin_calico");
}

TEST_F(BridgeRoutes, OfficialItemsNeedTheMysteryBox) {
    const std::pair<std::string, std::string> refused[] = {
        {skin_body("skin_rare"), "skin_rare"},
        {"not json", ""},
        {R"({"id":7})", ""},
        {R"({"id":"COMM_upper"})", "COMM_upper"},
    };
    for (const auto& [body, id] : refused) {
        auto answer = call("POST", "/api/apply-skin", body);
        EXPECT_EQ(answer.status, 403) << body;
        EXPECT_EQ(body_json(answer), (Json{{"error", "disabled: skins are unlocked via the in-app Mystery Box"},
                                           {"itemId", id},
                                           {"needGacha", true},
                                           {"ok", false}}));
    }
    EXPECT_FALSE(worn());
}

TEST_F(BridgeRoutes, UnlockedOfficialItemsComeFromTheHost) {
    testing::RecordingHost recording;
    recording.unlocked = {"skin_rare"};
    recording.referral = "ABCDEFGH";
    auto rare = bridge::route_bridge_request("POST", "/api/apply-skin", R"({"id":"skin_rare"})", recording, wallet);
    EXPECT_EQ(rare.status, 200);
    auto wallet_answer = bridge::route_bridge_request("GET", "/api/wallet", "", recording, wallet);
    EXPECT_EQ(body_json(wallet_answer)["unlockedOfficialIds"], Json::array({"skin_rare"}));
    EXPECT_EQ(body_json(wallet_answer)["referralCode"], "ABCDEFGH");
    recording.apply_error = "broken";
    EXPECT_EQ(bridge::route_bridge_request("POST", "/api/apply-keyboard", R"({"id":"kb_cream"})", recording, wallet),
              bridge::error_answer(400, "broken"));
}

TEST_F(BridgeRoutes, WalletRouteListsStartersAndTheView) {
    set_wallet(123456, false);
    auto answer = call("GET", "/api/wallet");
    ASSERT_EQ(answer.status, 200);
    Json j = body_json(answer);
    EXPECT_EQ(j["freeStarterOfficialIds"], Json::array({"skin_calico", "kb_cream", "sprout"}));
    EXPECT_EQ(j["referralCode"], nullptr);  // before the state exists, and for a user without a code
    EXPECT_EQ(j["unlockedOfficialIds"], Json::array());
    EXPECT_EQ(j["wallet"]["gold"], 12);
    EXPECT_EQ(j["wallet"]["silver"], 34);
    EXPECT_EQ(j["wallet"]["remCopper"], 56);
    // Members in ascending order.
    EXPECT_TRUE(answer.body->starts_with(R"({"freeStarterOfficialIds":)"));
}

TEST_F(BridgeRoutes, SyncAccountStoresTheCleanedAccount) {
    auto stored_account = call("POST", "/api/sync-account",
                               R"({"user":{"id":"u1","email":"e@x","nickname":")" + std::string(60, 'n') +
                                   R"(","avatarColor":"#A1B2C3D4"},"extra":1})");
    ASSERT_EQ(stored_account.status, 200) << *stored_account.body;
    EXPECT_EQ(body_json(stored_account)["user"]["nickname"], std::string(48, 'n'));
    EXPECT_EQ(read_active_workshop_state()->account->avatarColor, "#A1B2C3D4");
    EXPECT_NE(app.calls.back().find("workshop-library-changed"), std::string::npos);

    auto cleared = call("POST", "/api/sync-account", "{}");
    EXPECT_EQ(*cleared.body, R"({"ok":true,"user":null})");
    EXPECT_FALSE(read_active_workshop_state()->account);

    EXPECT_EQ(call("POST", "/api/sync-account", R"({"user":{"id":1}})").status, 400);
    EXPECT_EQ(call("POST", "/api/sync-account", R"({"user":null,"user":null})").status, 400);
}

TEST(BridgeSyncPayload, CleansTheAccount) {
    struct Case {
        std::string user;
        std::string id, nickname, colour;
    };
    const std::string cat = "\xF0\x9F\x90\xB1";  // one character, four bytes
    std::string cats;
    for (int i = 0; i < 50; ++i) cats += cat;
    const Case cases[] = {
        {R"({"id":"a","email":"","nickname":"n"})", "a", "n", "#141416"},
        {R"({"id":"a","email":"","nickname":"n","avatarColor":"#12345678"})", "a", "n", "#12345678"},
        {R"({"id":"a","email":"","nickname":"n","avatarColor":"#123456789"})", "a", "n", "#141416"},
        {R"({"id":"a","email":"","nickname":"n","avatarColor":"123456"})", "a", "n", "#141416"},
        {R"({"id":"a","email":"","nickname":"n","avatarColor":null})", "a", "n", "#141416"},
        {R"({"id":")" + std::string(100, 'i') + R"(","email":"","nickname":")" + cats + R"("})", std::string(80, 'i'),
         cats.substr(0, 48 * 4), "#141416"},
    };
    for (const Case& c : cases) {
        auto account = bridge::read_sync_payload(R"({"user":)" + c.user + "}");
        ASSERT_TRUE(account && *account) << c.user;
        EXPECT_EQ((*account)->id, c.id);
        EXPECT_EQ((*account)->nickname, c.nickname);
        EXPECT_EQ((*account)->avatarColor, c.colour);
    }
    EXPECT_FALSE(bridge::read_sync_payload(R"({"user":null})").value());
    EXPECT_FALSE(bridge::read_sync_payload(R"({"user":{"id":"a","id":"b","email":"","nickname":""}})"));
    EXPECT_FALSE(bridge::read_sync_payload("[]"));
}

}  // namespace
}  // namespace zephlin
