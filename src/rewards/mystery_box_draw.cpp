#include "rewards/mystery_box_draw.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "base/panic.h"

namespace zephlin {

namespace {

uint32_t add_u32(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

bool owned(const MysteryBoxState& state, std::string_view id) {
    return std::find(state.unlocked.begin(), state.unlocked.end(), id) != state.unlocked.end();
}

OpenOutcome award(MysteryBoxState& state, const CatalogItem& item, bool bonus) {
    OpenOutcome outcome{std::string(item.id), std::string(item.kind), std::string(item.slot),
                        std::string(item.rarity), !bonus, bonus, 0};
    if (bonus) {
        outcome.stardust_gained = stardust_for_rarity(item.rarity);
        state.stardust = add_u32(state.stardust, outcome.stardust_gained);
    } else {
        state.unlocked.emplace_back(item.id);
    }
    return outcome;
}

}  // namespace

std::string open_outcome_json(const OpenOutcome& o) {
    RecordWriter w;
    w.add("itemId", o.item_id)
        .add("kind", o.kind)
        .add("slot", o.slot)
        .add("rarity", o.rarity)
        .add("isNew", o.is_new)
        .add("bonus", o.bonus)
        .add("stardustGained", o.stardust_gained);
    return w.finish();
}

std::string mystery_box_payload(const MysteryBoxState& box, uint64_t total_keys, std::string_view lang) {
    RecordWriter w;
    w.add("unlocked", Json(box.unlocked)).add("equipped", Json(box.equipped));
    w.add("pendingBoxes", box.pendingBoxes).add("boxesEarned", box.boxesEarned).add("boxesOpened", box.boxesOpened);
    w.add("nextMilestone", box.nextMilestone).add("totalKeys", total_keys).add("totalItems", uint64_t(kCatalogSize));
    w.add("stardust", box.stardust).add("lang", lang);
    return w.finish();
}

std::optional<OpenOutcome> open_earned_box(MysteryBoxState& state, uint32_t r) {
    if (state.pendingBoxes == 0) return std::nullopt;
    --state.pendingBoxes;
    state.boxesOpened = add_u32(state.boxesOpened, 1);
    std::vector<const CatalogItem*> candidates;
    for (const auto& item : catalog_items())
        if (!owned(state, item.id)) candidates.push_back(&item);
    const bool bonus = candidates.empty();
    if (bonus)
        for (const auto& item : catalog_items()) candidates.push_back(&item);
    uint32_t total = 0;
    for (const CatalogItem* item : candidates) total = add_u32(total, item->weight);
    uint32_t m = r % std::max<uint32_t>(total, 1);
    for (const CatalogItem* item : candidates) {
        if (item->weight > m) return award(state, *item, bonus);
        m -= item->weight;
    }
    panic("mystery box draw walked past the catalogue");
}

std::optional<BoxTier> parse_box_tier(std::string_view text) {
    if (text == "silver") return BoxTier::silver;
    if (text == "gold") return BoxTier::gold;
    return std::nullopt;
}

std::string_view tier_name(BoxTier tier) { return tier == BoxTier::silver ? "silver" : "gold"; }

uint64_t silver_box_price(uint32_t starter_cat_boxes) {
    if (starter_cat_boxes == 0) return 300;
    if (starter_cat_boxes == 1) return 1000;
    return 4000;
}

std::string_view silver_rarity(uint32_t r) {
    uint32_t roll = r % 100;
    if (roll < 72) return "common";
    if (roll < 97) return "rare";
    return "epic";
}

std::string_view gold_rarity(MysteryBoxState& state, uint32_t r) {
    state.goldSinceEpic = add_u32(state.goldSinceEpic, 1);
    state.goldSinceLegendary = add_u32(state.goldSinceLegendary, 1);
    uint32_t roll = r % 100;
    std::string_view rarity;
    if (state.goldSinceLegendary >= 10) rarity = "legendary";
    else if (state.goldSinceEpic >= 5) rarity = roll < 25 ? "legendary" : "epic";
    else rarity = roll < 12 ? "legendary" : roll < 45 ? "epic" : "rare";
    if (rarity == "legendary") {
        state.goldSinceEpic = 0;
        state.goldSinceLegendary = 0;
    } else if (rarity == "epic") {
        state.goldSinceEpic = 0;
    }
    return rarity;
}

OpenOutcome draw_tier_item(MysteryBoxState& state, std::string_view rarity, uint32_t r2) {
    std::vector<const CatalogItem*> pool;
    for (const auto& item : catalog_items())
        if (item.rarity == rarity) pool.push_back(&item);
    if (pool.empty()) panic("no catalogue item of a drawn rarity");
    const CatalogItem& item = *pool[r2 % pool.size()];
    return award(state, item, owned(state, item.id));
}

OpenOutcome open_tier_box(MysteryBoxState& state, BoxTier tier, uint32_t r) {
    state.boxesOpened = add_u32(state.boxesOpened, 1);
    if (tier == BoxTier::gold) {
        std::string_view rarity = gold_rarity(state, r);
        return draw_tier_item(state, rarity, std::rotl(r, 21));
    }
    return draw_tier_item(state, silver_rarity(r), std::rotl(r, 25));
}

}  // namespace zephlin
