#include "rewards/mystery_box_state.h"

#include <gtest/gtest.h>

#include "base/crypto.h"

namespace zephlin {
namespace {

TEST(BoxMilestone, FollowsTheSchedule) {
    EXPECT_EQ(box_milestone(0), 300u);
    EXPECT_EQ(box_milestone(1), 1000u);
    EXPECT_EQ(box_milestone(2), 3500u);
    EXPECT_EQ(box_milestone(3), 6000u);
    EXPECT_EQ(box_milestone(UINT32_MAX), (uint64_t{UINT32_MAX} - 1) * 2500 + 1000);
}

TEST(Catalog, HoldsTheItemsWithTheirWeights) {
    uint32_t total = 0;
    for (const CatalogItem& item : catalog_items()) total += item.weight;
    EXPECT_EQ(total, 1197u);
    ASSERT_NE(find_catalog_item("star_ring"), nullptr);
    EXPECT_EQ(find_catalog_item("star_ring")->slot, "tailTip");
    EXPECT_EQ(find_catalog_item("kb_aurora")->rarity, "rare");
    EXPECT_EQ(find_catalog_item("Star_ring"), nullptr);
    EXPECT_EQ(find_catalog_item(""), nullptr);
}

TEST(Catalog, KeepsEachKnownItemOnce) {
    std::set<std::string> kept;
    EXPECT_TRUE(keep_catalog_item_once(kept, "kb_cream"));
    EXPECT_FALSE(keep_catalog_item_once(kept, "nope"));
    EXPECT_FALSE(keep_catalog_item_once(kept, "kb_cream"));
    EXPECT_EQ(kept.size(), 1u);
}

TEST(Stardust, UnknownRarityGivesTen) {
    EXPECT_EQ(stardust_for_rarity("common"), 10u);
    EXPECT_EQ(stardust_for_rarity("rare"), 25u);
    EXPECT_EQ(stardust_for_rarity("epic"), 60u);
    EXPECT_EQ(stardust_for_rarity("legendary"), 150u);
    EXPECT_EQ(stardust_for_rarity("Legendary"), 10u);
}

TEST(MysteryBoxSignature, CoversTheSortedStateAndTheId) {
    const std::string sorted_default =
        R"({"boxesEarned":0,"boxesOpened":0,"equipped":{},"goldSinceEpic":0,"goldSinceLegendary":0,)"
        R"("nextMilestone":300,"pendingBoxes":0,"referralBoxesClaimed":0,"stardust":0,"unlocked":[]})";
    EXPECT_EQ(write_compact(mystery_box_state_value(MysteryBoxState{})), sorted_default);
    std::string sig = mystery_box_signature("id", MysteryBoxState{});
    EXPECT_EQ(sig.size(), 64u);
    EXPECT_EQ(sig, sha256_hex("zephlin-mystery-box-v1:ac07ef9b5f8e3cab1c8055c74c9f6815id" + sorted_default));
    EXPECT_NE(sig, mystery_box_signature("other", MysteryBoxState{}));
}

TEST(MysteryBoxState, WritesInDeclarationOrderAndReadsBack) {
    MysteryBoxState s;
    s.unlocked = {"halo", "blush"};
    s.equipped = {{"headTop", "halo"}, {"face", "blush"}};
    s.pendingBoxes = 2;
    s.nextMilestone = 6000;
    EXPECT_EQ(write_mystery_box_state(s),
              R"({"unlocked":["halo","blush"],"equipped":{"face":"blush","headTop":"halo"},"pendingBoxes":2,)"
              R"("boxesEarned":0,"boxesOpened":0,"referralBoxesClaimed":0,"nextMilestone":6000,"stardust":0,)"
              R"("goldSinceEpic":0,"goldSinceLegendary":0})");
    auto back = read_mystery_box_state(Json::parse(write_mystery_box_state(s)));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, s);
    auto missing = read_mystery_box_state(Json::object());
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->nextMilestone, 300u);
    EXPECT_FALSE(read_mystery_box_state(Json::parse(R"({"unlocked":[1]})")).has_value());
    EXPECT_FALSE(read_mystery_box_state(Json::parse(R"({"pendingBoxes":4294967296})")).has_value());
}

}  // namespace
}  // namespace zephlin
