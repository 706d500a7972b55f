#pragma once
// The draws of the mystery boxes: an earned box weighs the items not yet
// owned; a tier box bought with copper or a ticket rolls a rarity (the gold
// tier with its pity counters) and then an item of that rarity. Pure
// functions over the state and one random value, so they can be tested with
// a seeded source.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rewards/mystery_box_state.h"

namespace zephlin {

struct OpenOutcome {
    std::string item_id;
    std::string kind;
    std::string slot;
    std::string rarity;
    bool is_new = false;
    bool bonus = false;  // stardust for an owned item instead of a new one
    uint32_t stardust_gained = 0;

    bool operator==(const OpenOutcome&) const = default;
};

// {"itemId","kind","slot","rarity","isNew","bonus","stardustGained"}
std::string open_outcome_json(const OpenOutcome& outcome);

// The view of the progress sent to pages.
std::string mystery_box_payload(const MysteryBoxState& state, uint64_t total_keys, std::string_view lang);

// Opens one earned box with the random value r: lowers "pendingBoxes",
// raises "boxesOpened" and adds the drawn item (or its stardust when every
// item is owned). Nothing when no box is pending.
std::optional<OpenOutcome> open_earned_box(MysteryBoxState& state, uint32_t r);

enum class BoxTier { silver, gold };
std::optional<BoxTier> parse_box_tier(std::string_view text);
std::string_view tier_name(BoxTier tier);

inline constexpr uint64_t kGoldBoxCopper = 20000;
// Copper for the next silver box: 300, 1000, then 4000.
uint64_t silver_box_price(uint32_t starter_cat_boxes);

std::string_view silver_rarity(uint32_t r);
// Raises the gold counters, picks the rarity with pity and resets the
// counters the result satisfies.
std::string_view gold_rarity(MysteryBoxState& state, uint32_t r);

// The item of `rarity` at r2 mod their number; a new item is added to
// "unlocked", an owned one gives stardust.
OpenOutcome draw_tier_item(MysteryBoxState& state, std::string_view rarity, uint32_t r2);

// A whole tier box after payment: raises "boxesOpened", rolls and draws.
OpenOutcome open_tier_box(MysteryBoxState& state, BoxTier tier, uint32_t r);

}  // namespace zephlin
