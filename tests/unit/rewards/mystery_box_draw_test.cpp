#include "rewards/mystery_box_draw.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace zephlin {
namespace {

MysteryBoxState owning_everything() {
    MysteryBoxState s;
    for (const auto& item : catalog_items()) s.unlocked.emplace_back(item.id);
    return s;
}

TEST(MysteryBoxOpen, WalksTheWeightsOfTheItemsNotOwned) {
    struct Case {
        uint32_t r;
        std::vector<std::string> owned;
        std::string drawn;
    };
    const Case cases[] = {
        {0, {}, "skin_calico"},
        {8, {}, "skin_calico"},
        {9, {}, "skin_tuxedo"},
        {45, {}, "skin_ragdoll"},           // 5 x 9 passes the five rare skins
        {1196, {}, "star_ring"},            // the last unit of weight
        {1197, {}, "skin_calico"},          // r mod 1197
        {0, {"skin_calico"}, "skin_tuxedo"},  // owned items are not candidates
    };
    for (const auto& c : cases) {
        MysteryBoxState s;
        s.pendingBoxes = 2;
        s.unlocked = c.owned;
        auto outcome = open_earned_box(s, c.r);
        ASSERT_TRUE(outcome) << c.r;
        EXPECT_EQ(outcome->item_id, c.drawn) << c.r;
        EXPECT_TRUE(outcome->is_new);
        EXPECT_EQ(s.unlocked.back(), c.drawn);
        EXPECT_EQ(s.pendingBoxes, 1u);
        EXPECT_EQ(s.boxesOpened, 1u);
    }
}

TEST(MysteryBoxOpen, NothingPendingChangesNothing) {
    MysteryBoxState s;
    EXPECT_FALSE(open_earned_box(s, 5));
    EXPECT_EQ(s, MysteryBoxState{});
}

TEST(MysteryBoxOpen, AFullCollectionGivesStardustOfTheDrawnRarity) {
    struct Case {
        uint32_t r;
        std::string item;
        uint32_t stardust;
    };
    for (auto c : {Case{0, "skin_calico", 25}, Case{45, "skin_ragdoll", 60}, Case{61, "skin_cyber", 150},
                   Case{69, "kb_cream", 10}}) {
        MysteryBoxState s = owning_everything();
        s.pendingBoxes = 1;
        s.stardust = 5;
        auto outcome = open_earned_box(s, c.r);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->item_id, c.item);
        EXPECT_TRUE(outcome->bonus);
        EXPECT_FALSE(outcome->is_new);
        EXPECT_EQ(outcome->stardust_gained, c.stardust);
        EXPECT_EQ(s.stardust, 5 + c.stardust);
        EXPECT_EQ(s.unlocked.size(), kCatalogSize);
    }
}

TEST(MysteryBoxCounters, SaturateAtTheirLargestValue) {
    MysteryBoxState s = owning_everything();
    s.pendingBoxes = 1;
    s.boxesOpened = UINT32_MAX;
    s.stardust = UINT32_MAX - 3;
    auto outcome = open_earned_box(s, 0);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(s.boxesOpened, UINT32_MAX);
    EXPECT_EQ(s.stardust, UINT32_MAX);

    MysteryBoxState gold;
    gold.goldSinceEpic = UINT32_MAX;
    gold.goldSinceLegendary = UINT32_MAX - 1;  // pity already due: legendary resets both
    EXPECT_EQ(gold_rarity(gold, 99), "legendary");
    EXPECT_EQ(gold.goldSinceLegendary, 0u);
}

TEST(MysteryBoxTier, SilverPricesAndRolls) {
    EXPECT_EQ(silver_box_price(0), 300u);
    EXPECT_EQ(silver_box_price(1), 1000u);
    EXPECT_EQ(silver_box_price(2), 4000u);
    EXPECT_EQ(silver_box_price(UINT32_MAX), 4000u);
    struct Case {
        uint32_t r;
        std::string_view rarity;
    };
    for (auto c : {Case{0, "common"}, Case{71, "common"}, Case{72, "rare"}, Case{96, "rare"}, Case{97, "epic"},
                   Case{99, "epic"}, Case{171, "common"}})
        EXPECT_EQ(silver_rarity(c.r), c.rarity) << c.r;
    EXPECT_FALSE(parse_box_tier("bronze"));
    EXPECT_FALSE(parse_box_tier("Gold"));
}

TEST(MysteryBoxTier, GoldRollsWithPity) {
    struct Case {
        uint32_t since_epic, since_legendary, r;
        std::string_view rarity;
        uint32_t epic_after, legendary_after;
    };
    const Case cases[] = {
        {0, 0, 11, "legendary", 0, 0},
        {0, 0, 12, "epic", 0, 1},
        {0, 0, 44, "epic", 0, 1},
        {0, 0, 45, "rare", 1, 1},
        {3, 3, 99, "rare", 4, 4},
        {4, 4, 99, "epic", 0, 5},       // the fifth box without an epic is at least epic
        {4, 4, 24, "legendary", 0, 0},  // ... and legendary on a roll below 25
        {2, 9, 99, "legendary", 0, 0},  // the tenth box without a legendary is one
    };
    for (const auto& c : cases) {
        MysteryBoxState s;
        s.goldSinceEpic = c.since_epic;
        s.goldSinceLegendary = c.since_legendary;
        EXPECT_EQ(gold_rarity(s, c.r), c.rarity) << c.since_epic << "/" << c.since_legendary << " r=" << c.r;
        EXPECT_EQ(s.goldSinceEpic, c.epic_after);
        EXPECT_EQ(s.goldSinceLegendary, c.legendary_after);
    }
}

// A seeded run of boxes: the odds come out as the tables say, the pity holds
// on every box, and the counters stay consistent.
TEST(MysteryBoxTier, SeededRunsKeepOddsAndPity) {
    std::mt19937 random(20261214);
    std::map<std::string, int> silver, gold;
    MysteryBoxState s;
    int since_legendary = 0;
    constexpr int kBoxes = 20000;
    for (int i = 0; i < kBoxes; ++i) {
        silver[std::string(silver_rarity(random()))]++;
        auto outcome = open_tier_box(s, BoxTier::gold, random());
        gold[outcome.rarity]++;
        since_legendary = outcome.rarity == "legendary" ? 0 : since_legendary + 1;
        ASSERT_LT(since_legendary, 10) << "box " << i;
        ASSERT_TRUE(outcome.rarity != "common");
    }
    EXPECT_NEAR(silver["common"] / double(kBoxes), 0.72, 0.02);
    EXPECT_NEAR(silver["rare"] / double(kBoxes), 0.25, 0.02);
    EXPECT_NEAR(silver["epic"] / double(kBoxes), 0.03, 0.01);
    // Pity lifts gold above its plain 12 % / 33 % / 55 %.
    EXPECT_GT(gold["legendary"] / double(kBoxes), 0.12);
    EXPECT_GT(gold["epic"] + gold["legendary"], 0.45 * kBoxes);
    EXPECT_EQ(s.boxesOpened, uint32_t(kBoxes));
    EXPECT_EQ(s.unlocked.size(), 4u + 7u + 14u);  // every gold rarity's items, each once
}

TEST(MysteryBoxTier, DrawsTheItemOfTheRarityAndPaysStardustForDuplicates) {
    MysteryBoxState s;
    auto first = draw_tier_item(s, "legendary", 5);  // 5 mod 4 = 1: the second legendary
    EXPECT_EQ(first.item_id, "skin_star");
    EXPECT_TRUE(first.is_new);
    EXPECT_EQ(first.stardust_gained, 0u);
    auto again = draw_tier_item(s, "legendary", 1);
    EXPECT_EQ(again.item_id, "skin_star");
    EXPECT_TRUE(again.bonus);
    EXPECT_EQ(again.stardust_gained, 150u);
    EXPECT_EQ(s.stardust, 150u);
    EXPECT_EQ(s.unlocked, std::vector<std::string>{"skin_star"});

    // A tier box leaves the earned boxes alone; the item comes from the rotated value.
    MysteryBoxState t;
    t.pendingBoxes = 3;
    auto silver = open_tier_box(t, BoxTier::silver, 0);  // roll 0: common; r2 0: the first common
    EXPECT_EQ(silver.item_id, "kb_cream");
    EXPECT_EQ(t.pendingBoxes, 3u);
    EXPECT_EQ(t.boxesOpened, 1u);
}

TEST(MysteryBoxPayload, ListsTheViewInOrder) {
    MysteryBoxState s;
    s.unlocked = {"crown"};
    s.equipped = {{"headTop", "crown"}};
    s.pendingBoxes = 2;
    s.goldSinceEpic = 4;
    EXPECT_EQ(mystery_box_payload(s, 1234, "zh-TW"),
              R"({"unlocked":["crown"],"equipped":{"headTop":"crown"},"pendingBoxes":2,"boxesEarned":0,)"
              R"("boxesOpened":0,"nextMilestone":300,"totalKeys":1234,"totalItems":35,"stardust":0,"lang":"zh-TW"})");
    OpenOutcome o{"halo", "accessory", "headTop", "epic", true, false, 0};
    EXPECT_EQ(open_outcome_json(o), R"({"itemId":"halo","kind":"accessory","slot":"headTop","rarity":"epic",)"
                                    R"("isNew":true,"bonus":false,"stardustGained":0})");
}

}  // namespace
}  // namespace zephlin
