#pragma once
// Mystery-box progress as stored in settings.json, the built-in catalogue, the
// milestone rule, and the keyed digest that guards the progress against hand
// editing.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace zephlin {

struct Settings;

// Written in declaration order; every member may be missing when read.
struct MysteryBoxState {
    std::vector<std::string> unlocked;           // owned item ids, in the order won
    std::map<std::string, std::string> equipped;  // slot -> item id, sorted by slot
    uint32_t pendingBoxes = 0;                    // never above 99 once loaded
    uint32_t boxesEarned = 0;
    uint32_t boxesOpened = 0;
    uint32_t referralBoxesClaimed = 0;
    uint64_t nextMilestone = 300;  // 0 means "not computed yet"
    uint32_t stardust = 0;
    uint32_t goldSinceEpic = 0;
    uint32_t goldSinceLegendary = 0;

    bool operator==(const MysteryBoxState&) const = default;
};

inline constexpr uint32_t kMaxPendingBoxes = 99;

// The members a mystery-box object may hold; a repeated one is an error.
bool is_mystery_box_member(std::string_view key);

// Reads the value of "mysteryBox". Unknown members are ignored; null for a
// member is an error.
std::expected<MysteryBoxState, JsonError> read_mystery_box_state(const Json& value);

// Compact JSON in declaration order.
std::string write_mystery_box_state(const MysteryBoxState& state);

// The state as a JSON value; written with write_compact its members come out
// sorted, which is the form the digest covers.
Json mystery_box_state_value(const MysteryBoxState& state);

struct CatalogItem {
    std::string_view id;
    std::string_view kind;    // "skin", "keyboard" or "accessory"
    std::string_view slot;    // "skin", "keyboard", "headTop", "face", "neck", "tailTip"
    std::string_view rarity;  // "common", "rare", "epic" or "legendary"
    uint32_t weight;
};

inline constexpr std::size_t kCatalogSize = 35;
const std::array<CatalogItem, kCatalogSize>& catalog_items();

// Exact, case-sensitive lookup in catalogue order.
const CatalogItem* find_catalog_item(std::string_view id);

// Adds a catalogue id to `kept` and answers true the first time; false for an
// unknown id or one kept already.
bool keep_catalog_item_once(std::set<std::string>& kept, std::string_view id);

// All-time key count at which box number n (from 0) is earned.
uint64_t box_milestone(uint32_t n);

uint32_t stardust_for_rarity(std::string_view rarity);

// 64 lower-case hex digits: SHA-256 of the built-in salt, the id and the
// state's sorted compact JSON.
std::string mystery_box_signature(std::string_view signature_id, const MysteryBoxState& state);

inline constexpr std::string_view kMysteryBoxResetMessage =
    "settings.json mysteryBox signature missing or invalid; resetting mystery box state";

// The start-up check of freshly loaded settings: a non-default state whose
// digest does not match is reset (stderr line and update-log line), then
// unknown and repeated unlocked ids, broken equips, an uncomputed milestone
// and too many pending boxes are repaired. Run it exactly once per load: the
// repair changes the state without refreshing the stored digest, so a second
// run would reset it.
void check_mystery_box_at_start(Settings& settings);

}  // namespace zephlin
