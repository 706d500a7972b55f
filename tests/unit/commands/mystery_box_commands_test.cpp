#include "commands/mystery_box_commands.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/fake_app.h"
#include "app/settings_store.h"
#include "rewards/activity.h"
#include "support/test_support.h"
#include "wallet/wallet.h"

namespace zephlin {
namespace {

using testing::FakeApp;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

namespace fs = std::filesystem;

// Answers the queued 32-bit values, little-endian, in order.
class ScriptedWordRandom : public RandomSource {
public:
    std::deque<uint32_t> values;
    int fill(std::span<uint8_t> out) override {
        if (values.empty()) return EIO;
        uint32_t v = values.front();
        values.pop_front();
        for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(v >> (8 * (i % 4)));
        return 0;
    }
};

struct Metric {
    std::optional<std::string> kind, rarity;
    uint32_t total;
    uint64_t unlocked;
};

class MysteryBoxCommands : public ::testing::Test {
protected:
    TempFolder folder;
    fs::path sync = folder.path() / "Zephlin" / "sync";
    FakeApp app;
    std::shared_ptr<AppState> state;
    ScriptedWordRandom random;
    FakeClock clock;
    std::vector<Metric> metrics;
    MysteryBoxServices services;

    void SetUp() override { make_state(folder.path() / "settings.json", sync); }

    void make_state(fs::path settings_path, std::optional<fs::path> sync_dir, Settings s = default_settings()) {
        state = std::make_shared<AppState>(settings_path, folder.path() / "activity.json", "https://example.invalid",
                                           sync_dir, std::move(s));
        auto totals = std::make_shared<Totals>();
        totals->all.keys = 4321;
        *state->activity_totals.lock() = totals;
        app.state = state;
        services.random = &random;
        services.clock = &clock;
        services.post_draw_metrics = [this](auto kind, auto rarity, uint32_t total, uint64_t unlocked) {
            metrics.push_back({kind, rarity, total, unlocked});
        };
    }
    MysteryBoxState& box() { return state->shared_settings->write()->mysteryBox; }
    MysteryBoxState live_box() { return state->shared_settings->read()->mysteryBox; }
    void wallet(std::string_view json) {
        fs::create_directories(sync);
        write_text(wallet_path(sync), json);
    }
    WalletRecord stored_wallet() { return load_wallet(sync).value(); }
    static Json answer(const commands::Answer& a) { return Json::parse(a ? a->text() : a.error().text()); }
    static std::string rejection(const commands::Answer& a) {
        return a ? std::string("(answered)") : Json::parse(a.error().text()).get<std::string>();
    }
    commands::Answer tier(std::string_view name, uint32_t r = 0) {
        random.values = {r};
        return mystery_box_open_tier_command(app, *state, services, name);
    }
};

TEST_F(MysteryBoxCommands, OpenDrawsSavesEmitsAndReports) {
    box().pendingBoxes = 1;
    random.values = {45};
    auto opened = mystery_box_open_command(app, *state, services);
    ASSERT_TRUE(opened) << opened.error().text();
    Json reply = answer(opened);
    EXPECT_EQ(reply["outcome"]["itemId"], "skin_ragdoll");
    EXPECT_EQ(reply["state"]["pendingBoxes"], 0);
    EXPECT_EQ(reply["state"]["totalKeys"], 4321);
    EXPECT_EQ(load_settings(state->settings_path)->mysteryBox.unlocked, std::vector<std::string>{"skin_ragdoll"});
    EXPECT_EQ(state->next_box_at.load(), 300u);
    ASSERT_EQ(app.calls.size(), 2u);
    EXPECT_TRUE(app.calls[0].starts_with("emit_to main mystery-box-updated {\"unlocked\":[\"skin_ragdoll\"]"));
    EXPECT_EQ(app.calls[1], "emit_to settings settings-changed null");
    ASSERT_EQ(metrics.size(), 1u);
    EXPECT_EQ(metrics[0].kind, "skin");
    EXPECT_EQ(metrics[0].rarity, "epic");
    EXPECT_EQ(metrics[0].total, 1u);
    EXPECT_EQ(metrics[0].unlocked, 1u);

    EXPECT_EQ(rejection(mystery_box_open_command(app, *state, services)), "empty");
    EXPECT_EQ(metrics.size(), 1u);
}

TEST_F(MysteryBoxCommands, ABonusDrawIsReportedAsBonus) {
    for (const auto& item : catalog_items()) box().unlocked.emplace_back(item.id);
    box().pendingBoxes = 1;
    random.values = {0};
    Json reply = answer(mystery_box_open_command(app, *state, services));
    EXPECT_EQ(reply["outcome"]["bonus"], true);
    EXPECT_EQ(reply["outcome"]["isNew"], false);
    EXPECT_EQ(reply["outcome"]["stardustGained"], 25);
    ASSERT_EQ(metrics.size(), 1u);
    EXPECT_EQ(metrics[0].kind, "bonus");
    EXPECT_EQ(metrics[0].rarity, "rare");
}

TEST_F(MysteryBoxCommands, EquipRules) {
    box().unlocked = {"crown", "halo", "shades"};
    box().equipped = {{"headTop", "halo"}};
    struct Step {
        std::string item;
        std::string rejected;  // empty: answered
        std::map<std::string, std::string> equipped;
    };
    const Step steps[] = {
        {"crown", "", {{"headTop", "crown"}}},  // replaces halo in its slot
        {"shades", "", {{"face", "shades"}, {"headTop", "crown"}}},
        {"crown", "", {{"face", "shades"}}},  // a second call takes it off
        {"nope", "unknown", {{"face", "shades"}}},
        {"Crown", "unknown", {{"face", "shades"}}},
        {"beret", "locked", {{"face", "shades"}}},
    };
    for (const auto& step : steps) {
        auto result = mystery_box_toggle_equip_command(app, *state, step.item);
        EXPECT_EQ(result ? "" : rejection(result), step.rejected) << step.item;
        EXPECT_EQ(live_box().equipped, step.equipped) << step.item;
        if (result) {
            EXPECT_EQ(answer(result)["equipped"], Json(step.equipped));
        }
    }
    EXPECT_EQ(load_settings(state->settings_path)->mysteryBox.equipped, (std::map<std::string, std::string>{{"face", "shades"}}));
}

TEST_F(MysteryBoxCommands, SilverPricesRiseAndShortWalletsAreRefused) {
    wallet(R"({"copper":9550,"totalEarnedCopper":9550})");
    for (uint64_t price : {300u, 1000u, 4000u, 4000u}) {
        uint64_t before = stored_wallet().copper;
        auto result = tier("silver");
        if (before < price) {
            EXPECT_EQ(rejection(result), "insufficient_copper:" + std::to_string(before) + ":" + std::to_string(price));
            continue;
        }
        ASSERT_TRUE(result) << result.error().text();
        Json reply = answer(result);
        EXPECT_EQ(reply["costCopper"], price);
        EXPECT_EQ(reply["usedTicket"], false);
        EXPECT_EQ(reply["wallet"]["copper"], before - price);
        EXPECT_EQ(stored_wallet().copper, before - price);
    }
    EXPECT_EQ(stored_wallet().copper, 250u);
    EXPECT_EQ(stored_wallet().starter_cat_boxes, 4u);
    EXPECT_EQ(stored_wallet().total_earned_copper, 9550u);  // spending never lowers it
    EXPECT_EQ(rejection(tier("silver")), "insufficient_copper:250:4000");
    EXPECT_EQ(live_box().boxesOpened, 4u);
}

TEST_F(MysteryBoxCommands, GoldPaysWithATicketFirst) {
    wallet(R"({"copper":0,"catGoldTickets":1,"fishTank":{"keep":true}})");
    box().pendingBoxes = 2;
    auto result = tier("gold", 99);
    ASSERT_TRUE(result) << result.error().text();
    Json reply = answer(result);
    EXPECT_EQ(reply["tier"], "gold");
    EXPECT_EQ(reply["usedTicket"], true);
    EXPECT_EQ(reply["costCopper"], 0);
    EXPECT_EQ(reply["outcome"]["rarity"], "rare");
    EXPECT_EQ(reply["state"]["pendingBoxes"], 2);  // a tier box leaves earned boxes alone
    EXPECT_EQ(reply["state"]["boxesOpened"], 1);
    EXPECT_EQ(stored_wallet().cat_gold_tickets, 0u);
    EXPECT_EQ(stored_wallet().unknown, Json::parse(R"({"fishTank":{"keep":true}})"));

    wallet(R"({"copper":19999})");
    EXPECT_EQ(rejection(tier("gold")), "insufficient_copper:19999:20000");
    wallet(R"({"copper":20000})");
    Json paid = answer(tier("gold"));
    EXPECT_EQ(paid["costCopper"], 20000);
    EXPECT_EQ(paid["wallet"]["copper"], 0);
}

TEST_F(MysteryBoxCommands, ANewerProgramsWalletPaysAndIsWrittenBackAsFormatOne) {
    wallet(R"({"v":2,"copper":100000,"fishPond":3})");
    EXPECT_EQ(answer(tier("silver"))["wallet"]["copper"], 99700);
    EXPECT_EQ(stored_wallet().v, 1u);
    EXPECT_NE(read_text(wallet_path(sync)).find(R"("fishPond":3)"), std::string::npos);
}

TEST_F(MysteryBoxCommands, TierRefusals) {
    wallet(R"({"copper":100000})");
    EXPECT_EQ(rejection(tier("bronze")), "invalid_tier");
    EXPECT_EQ(rejection(tier("")), "invalid_tier");
    EXPECT_EQ(stored_wallet().copper, 100000u);

    wallet(R"({"copper":100000,"copper":1})");  // damaged: set aside, and nothing to pay with
    EXPECT_EQ(rejection(tier("silver")), "insufficient_copper:0:300");
    EXPECT_EQ(read_text(sync / "wallet.json.corrupt"), R"({"copper":100000,"copper":1})");

    make_state(folder.path() / "settings.json", std::nullopt);
    EXPECT_EQ(rejection(tier("silver")), "wallet_unavailable");
    EXPECT_EQ(rejection(tier("bronze")), "wallet_unavailable");
    EXPECT_EQ(answer(wallet_get_state_command(*state))["copper"], 0);  // no sync folder: the default view
    EXPECT_TRUE(metrics.empty());
}

TEST_F(MysteryBoxCommands, WalletStateIsTheStoredViewOrUnavailable) {
    wallet(R"({"copper":123456,"catGoldTickets":2})");
    Json view = answer(wallet_get_state_command(*state));
    EXPECT_EQ(view["gold"], 12);
    EXPECT_EQ(view["silver"], 34);
    EXPECT_EQ(view["remCopper"], 56);
    EXPECT_EQ(view["catGoldTickets"], 2);
    wallet("{\"copper\":");
    EXPECT_EQ(rejection(wallet_get_state_command(*state)), "wallet_unavailable");
}

// Settings that cannot be saved: the draw or equip stays in memory and the
// page hears "save"; a tier box is undone and its payment given back.
TEST_F(MysteryBoxCommands, AFailedSettingsSaveIsReportedAndATierBoxRefunded) {
    write_text(folder.path() / "blocker", "");
    make_state(folder.path() / "blocker" / "settings.json", sync);
    box().pendingBoxes = 1;
    box().unlocked = {"halo"};

    random.values = {0};
    EXPECT_EQ(rejection(mystery_box_open_command(app, *state, services)), "save");
    EXPECT_EQ(live_box().pendingBoxes, 0u);
    EXPECT_EQ(live_box().unlocked.size(), 2u);

    EXPECT_EQ(rejection(mystery_box_toggle_equip_command(app, *state, "halo")), "save");
    EXPECT_EQ(live_box().equipped.at("headTop"), "halo");

    wallet(R"({"copper":5000,"catGoldTickets":1,"updatedAt":1})");
    const MysteryBoxState before = live_box();
    EXPECT_EQ(rejection(tier("silver")), "save");
    EXPECT_EQ(rejection(tier("gold")), "save");
    EXPECT_EQ(live_box(), before);
    WalletRecord after = stored_wallet();
    EXPECT_EQ(after.copper, 5000u);
    EXPECT_EQ(after.cat_gold_tickets, 1u);
    EXPECT_EQ(after.starter_cat_boxes, 0u);
}

}  // namespace
}  // namespace zephlin

namespace zephlin {
namespace {

TEST(ProgramRewards, CreditsTheWalletAndTellsThePagesOfEarnedBoxes) {
    TempFolder folder;
    FakeApp app;
    ProgramRewards rewards(app, folder.path());
    EXPECT_TRUE(rewards.credits_copper());
    EXPECT_FALSE(rewards.fish_heartbeat_alive());  // no heartbeat file
    rewards.credit_copper(20, true);
    rewards.credit_copper(1, false);
    rewards.creditor().wait_until_written();
    EXPECT_EQ(load_wallet(folder.path())->copper, 27u);

    MysteryBoxState box;
    box.pendingBoxes = 1;
    rewards.mystery_box_updated(box, 300);
    ASSERT_EQ(app.calls.size(), 2u);
    EXPECT_TRUE(app.calls[0].starts_with("emit_to main mystery-box-updated {\"unlocked\":[],\"equipped\":{},\"pendingBoxes\":1"));
    EXPECT_NE(app.calls[0].find("\"totalKeys\":300"), std::string::npos);

    ProgramRewards without(app, std::nullopt);
    EXPECT_FALSE(without.credits_copper());
}

}  // namespace
}  // namespace zephlin
