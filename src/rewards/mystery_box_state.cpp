#include "rewards/mystery_box_state.h"

#include <algorithm>
#include <iostream>
#include <limits>

#include "app/settings.h"
#include "base/crypto.h"
#include "base/log.h"

namespace zephlin {
namespace {

// Never change: every stored digest depends on it. 55 bytes: a versioned tag
// and 32 hex digits.
constexpr std::string_view kSignatureSalt = "zephlin-mystery-box-v1:ac07ef9b5f8e3cab1c8055c74c9f6815";
static_assert(kSignatureSalt.size() == 55);

constexpr std::array<std::string_view, 10> kMembers = {
    "unlocked",  "equipped",      "pendingBoxes",  "boxesEarned",   "boxesOpened",
    "referralBoxesClaimed", "nextMilestone", "stardust", "goldSinceEpic", "goldSinceLegendary"};

constexpr std::array<CatalogItem, kCatalogSize> kCatalog = {{
    {"skin_calico", "skin", "skin", "rare", 9},
    {"skin_tuxedo", "skin", "skin", "rare", 9},
    {"skin_siamese", "skin", "skin", "rare", 9},
    {"skin_matcha", "skin", "skin", "rare", 9},
    {"skin_cheese", "skin", "skin", "rare", 9},
    {"skin_ragdoll", "skin", "skin", "epic", 4},
    {"skin_berry", "skin", "skin", "epic", 4},
    {"skin_sakura", "skin", "skin", "epic", 4},
    {"skin_french_blue", "skin", "skin", "epic", 4},
    {"skin_cyber", "skin", "skin", "legendary", 2},
    {"skin_star", "skin", "skin", "legendary", 2},
    {"skin_fortune", "skin", "skin", "legendary", 2},
    {"skin_mecha_zero", "skin", "skin", "legendary", 2},
    {"kb_cream", "keyboard", "keyboard", "common", 70},
    {"kb_strawberry_milk", "keyboard", "keyboard", "common", 70},
    {"kb_matcha", "keyboard", "keyboard", "common", 70},
    {"kb_sea_soda", "keyboard", "keyboard", "common", 70},
    {"kb_peach", "keyboard", "keyboard", "common", 70},
    {"kb_night_gold", "keyboard", "keyboard", "rare", 30},
    {"kb_cyber", "keyboard", "keyboard", "rare", 30},
    {"kb_sunset", "keyboard", "keyboard", "rare", 30},
    {"kb_taro", "keyboard", "keyboard", "rare", 30},
    {"kb_aurora", "keyboard", "keyboard", "rare", 30},
    {"sprout", "accessory", "headTop", "common", 90},
    {"blush", "accessory", "face", "common", 90},
    {"bandage", "accessory", "face", "common", 90},
    {"red_collar", "accessory", "neck", "common", 90},
    {"fishbone", "accessory", "neck", "common", 90},
    {"beret", "accessory", "headTop", "rare", 34},
    {"sakura", "accessory", "headTop", "rare", 34},
    {"shades", "accessory", "face", "rare", 34},
    {"bowtie", "accessory", "neck", "rare", 34},
    {"crown", "accessory", "headTop", "epic", 14},
    {"halo", "accessory", "headTop", "epic", 14},
    {"star_ring", "accessory", "tailTip", "epic", 14},
}};

std::unexpected<JsonError> fail(std::string message) { return std::unexpected(JsonError{std::move(message)}); }

// A present member must have its type; null is not absent here.
template <class T, class As>
std::expected<void, JsonError> read_counter(const Json& object, std::string_view key, T& out, As as) {
    auto it = object.find(key);
    if (it == object.end()) return {};
    auto value = as(*it, std::string("mysteryBox.") + std::string(key));
    if (!value) return std::unexpected(value.error());
    out = *value;
    return {};
}

}  // namespace

bool is_mystery_box_member(std::string_view key) {
    return std::find(kMembers.begin(), kMembers.end(), key) != kMembers.end();
}

std::expected<MysteryBoxState, JsonError> read_mystery_box_state(const Json& value) {
    if (!value.is_object()) return fail("mysteryBox: expected an object");
    MysteryBoxState state;
    if (auto it = value.find("unlocked"); it != value.end()) {
        if (!it->is_array()) return fail("mysteryBox.unlocked: expected an array");
        for (const Json& id : *it) {
            if (!id.is_string()) return fail("mysteryBox.unlocked: expected a string");
            state.unlocked.push_back(id.get<std::string>());
        }
    }
    if (auto it = value.find("equipped"); it != value.end()) {
        if (!it->is_object()) return fail("mysteryBox.equipped: expected an object");
        for (const auto& [slot, id] : it->items()) {
            if (!id.is_string()) return fail("mysteryBox.equipped." + slot + ": expected a string");
            state.equipped[slot] = id.get<std::string>();
        }
    }
    for (auto r : {read_counter(value, "pendingBoxes", state.pendingBoxes, as_u32),
                   read_counter(value, "boxesEarned", state.boxesEarned, as_u32),
                   read_counter(value, "boxesOpened", state.boxesOpened, as_u32),
                   read_counter(value, "referralBoxesClaimed", state.referralBoxesClaimed, as_u32),
                   read_counter(value, "nextMilestone", state.nextMilestone, as_u64),
                   read_counter(value, "stardust", state.stardust, as_u32),
                   read_counter(value, "goldSinceEpic", state.goldSinceEpic, as_u32),
                   read_counter(value, "goldSinceLegendary", state.goldSinceLegendary, as_u32)}) {
        if (!r) return std::unexpected(r.error());
    }
    return state;
}

std::string write_mystery_box_state(const MysteryBoxState& state) {
    std::string unlocked = "[";
    for (std::size_t i = 0; i < state.unlocked.size(); ++i) {
        if (i != 0) unlocked += ',';
        append_json_string(unlocked, state.unlocked[i]);
    }
    unlocked += ']';
    RecordWriter equipped;
    for (const auto& [slot, id] : state.equipped) equipped.add(slot, id);
    RecordWriter w;
    w.add_raw("unlocked", unlocked)
        .add_raw("equipped", equipped.finish())
        .add("pendingBoxes", state.pendingBoxes)
        .add("boxesEarned", state.boxesEarned)
        .add("boxesOpened", state.boxesOpened)
        .add("referralBoxesClaimed", state.referralBoxesClaimed)
        .add("nextMilestone", state.nextMilestone)
        .add("stardust", state.stardust)
        .add("goldSinceEpic", state.goldSinceEpic)
        .add("goldSinceLegendary", state.goldSinceLegendary);
    return w.finish();
}

Json mystery_box_state_value(const MysteryBoxState& state) {
    Json equipped = Json::object();
    for (const auto& [slot, id] : state.equipped) equipped[slot] = id;
    return Json{{"unlocked", state.unlocked},
                {"equipped", std::move(equipped)},
                {"pendingBoxes", state.pendingBoxes},
                {"boxesEarned", state.boxesEarned},
                {"boxesOpened", state.boxesOpened},
                {"referralBoxesClaimed", state.referralBoxesClaimed},
                {"nextMilestone", state.nextMilestone},
                {"stardust", state.stardust},
                {"goldSinceEpic", state.goldSinceEpic},
                {"goldSinceLegendary", state.goldSinceLegendary}};
}

const std::array<CatalogItem, kCatalogSize>& catalog_items() { return kCatalog; }

const CatalogItem* find_catalog_item(std::string_view id) {
    for (const CatalogItem& item : kCatalog) {
        if (item.id == id) return &item;
    }
    return nullptr;
}

bool keep_catalog_item_once(std::set<std::string>& kept, std::string_view id) {
    if (find_catalog_item(id) == nullptr) return false;
    return kept.emplace(id).second;
}

uint64_t box_milestone(uint32_t n) {
    if (n == 0) return 300;
    if (n == 1) return 1000;
    return (static_cast<uint64_t>(n) - 1) * 2500 + 1000;
}

uint32_t stardust_for_rarity(std::string_view rarity) {
    if (rarity == "rare") return 25;
    if (rarity == "epic") return 60;
    if (rarity == "legendary") return 150;
    return 10;
}

std::string mystery_box_signature(std::string_view signature_id, const MysteryBoxState& state) {
    std::string input(kSignatureSalt);
    input += signature_id;
    input += write_compact(mystery_box_state_value(state));
    return sha256_hex(input);
}

void check_mystery_box_at_start(Settings& settings) {
    MysteryBoxState& box = settings.mysteryBox;
    if (box != MysteryBoxState{}) {
        std::string expected = mystery_box_signature(settings_signature_id(settings), box);
        if (!settings.mysteryBoxSig || *settings.mysteryBoxSig != expected) {
            std::cerr << kMysteryBoxResetMessage << '\n';
            append_update_log(kMysteryBoxResetMessage);
            box = MysteryBoxState{};
            settings.mysteryBoxSig.reset();
        }
    }

    std::set<std::string> kept;
    std::vector<std::string> unlocked;
    for (std::string& id : box.unlocked) {
        if (keep_catalog_item_once(kept, id)) unlocked.push_back(std::move(id));
    }
    box.unlocked = std::move(unlocked);

    std::erase_if(box.equipped, [&](const auto& entry) {
        const CatalogItem* item = find_catalog_item(entry.second);
        return item == nullptr || item->slot != entry.first || !kept.contains(entry.second);
    });

    if (box.nextMilestone == 0) box.nextMilestone = box_milestone(box.boxesEarned);
    box.pendingBoxes = std::min(box.pendingBoxes, kMaxPendingBoxes);
}

}  // namespace zephlin
