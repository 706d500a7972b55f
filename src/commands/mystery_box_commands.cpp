#include "commands/mystery_box_commands.h"

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/settings_store.h"
#include "app/texts.h"
#include "base/log.h"
#include "commands/settings_signals.h"
#include "desktop/fish_exchange.h"
#include "rewards/activity.h"
#include "rewards/mystery_box_draw.h"
#include "wallet/wallet.h"

#include <mutex>
#include <vector>

namespace zephlin {

namespace {

using commands::Answer;
using commands::AnswerValue;

std::unexpected<AnswerValue> reject(std::string text) { return std::unexpected(AnswerValue(std::move(text))); }

// Read under its own lock, released before the Settings lock is taken.
uint64_t total_keys(AppState& state) {
    auto totals = state.activity_totals.lock();
    return *totals ? (*totals)->all.keys : 0;
}

uint32_t draw_random(const MysteryBoxServices& services) {
    return random_u32(services.random ? *services.random : system_random(),
                      services.clock ? *services.clock : system_clock());
}

void report_draw(const MysteryBoxServices& services, const OpenOutcome& outcome, const MysteryBoxState& box) {
    std::optional<std::string> kind = outcome.bonus ? std::string("bonus") : outcome.kind;
    const auto& post = services.post_draw_metrics ? services.post_draw_metrics : DrawMetricsPoster(post_draw_metrics);
    post(kind, outcome.rarity, box.boxesOpened, box.unlocked.size());
}

std::string payload_of(const MysteryBoxState& box, uint64_t keys) {
    return mystery_box_payload(box, keys, ui_texts().code);
}

// What a tier box cost, to give back when its draw cannot be kept.
struct Payment {
    bool used_ticket = false;
    uint64_t cost_copper = 0;
    bool counted_silver = false;  // "starterCatBoxes" was raised
};

std::expected<WalletRecord, std::string> refund(const std::filesystem::path& sync, const Payment& paid) {
    return update_wallet(sync, [&](WalletRecord& r) -> std::expected<void, std::string> {
        if (paid.used_ticket) r.cat_gold_tickets = saturating_add_u32(r.cat_gold_tickets, 1);
        r.copper = saturating_add_u64(r.copper, paid.cost_copper);
        if (paid.counted_silver && r.starter_cat_boxes > 0) --r.starter_cat_boxes;
        r.updated_at = wallet_now_ms();
        return {};
    });
}

}  // namespace

void emit_mystery_box_updated(AppHandle& app, const MysteryBoxState& box, uint64_t keys) {
    // A targeted event reaches nobody when the main window does not exist.
    (void)app.emit_to("main", "mystery-box-updated", payload_of(box, keys));
    emit_settings_changed(app);
}

Answer mystery_box_state_command(AppState& state) {
    uint64_t keys = total_keys(state);
    auto settings = state.shared_settings->read();
    return AnswerValue::json_text(payload_of(settings->mysteryBox, keys));
}

Answer mystery_box_open_command(AppHandle& app, AppState& state, const MysteryBoxServices& services) {
    uint64_t keys = total_keys(state);
    uint32_t r = draw_random(services);
    OpenOutcome outcome;
    MysteryBoxState box;
    bool saved = false;
    {
        auto live = state.shared_settings->write();
        auto drawn = open_earned_box(live->mysteryBox, r);
        if (!drawn) return reject("empty");
        outcome = std::move(*drawn);
        saved = save_settings(state.settings_path, *live).has_value();
        state.next_box_at.store(live->mysteryBox.nextMilestone);
        box = live->mysteryBox;
    }
    emit_mystery_box_updated(app, box, keys);
    report_draw(services, outcome, box);
    // The draw stays in memory and is written by the next save that works.
    if (!saved) return reject("save");
    RecordWriter w;
    w.add_raw("outcome", open_outcome_json(outcome)).add_raw("state", payload_of(box, keys));
    return AnswerValue::json_text(w.finish());
}

Answer mystery_box_toggle_equip_command(AppHandle& app, AppState& state, std::string_view item_id) {
    uint64_t keys = total_keys(state);
    MysteryBoxState box;
    bool saved = false;
    {
        auto live = state.shared_settings->write();
        const CatalogItem* item = find_catalog_item(item_id);
        if (!item) return reject("unknown");
        MysteryBoxState& mb = live->mysteryBox;
        if (std::find(mb.unlocked.begin(), mb.unlocked.end(), item_id) == mb.unlocked.end()) return reject("locked");
        std::string slot(item->slot);
        auto worn = mb.equipped.find(slot);
        if (worn != mb.equipped.end() && worn->second == item_id) mb.equipped.erase(worn);
        else mb.equipped[slot] = std::string(item_id);
        saved = save_settings(state.settings_path, *live).has_value();
        box = mb;
    }
    emit_mystery_box_updated(app, box, keys);
    if (!saved) return reject("save");
    return AnswerValue::json_text(payload_of(box, keys));
}

Answer mystery_box_open_tier_command(AppHandle& app, AppState& state, const MysteryBoxServices& services,
                                     std::string_view tier_text) {
    if (!state.sync_dir) return reject("wallet_unavailable");
    const std::filesystem::path sync = *state.sync_dir;
    auto tier = parse_box_tier(tier_text);
    if (!tier) return reject("invalid_tier");

    // Payment first, in the wallet.
    Payment paid;
    bool reached_change = false;
    auto paid_wallet = update_wallet(sync, [&](WalletRecord& r) -> std::expected<void, std::string> {
        reached_change = true;
        uint64_t price = 0;
        if (*tier == BoxTier::gold && r.cat_gold_tickets > 0) {
            --r.cat_gold_tickets;
            paid.used_ticket = true;
        } else {
            price = *tier == BoxTier::silver ? silver_box_price(r.starter_cat_boxes) : kGoldBoxCopper;
            if (r.copper < price)
                return std::unexpected("insufficient_copper:" + std::to_string(r.copper) + ":" + std::to_string(price));
            r.copper -= price;
            paid.cost_copper = price;
            if (*tier == BoxTier::silver) {
                r.starter_cat_boxes = saturating_add_u32(r.starter_cat_boxes, 1);
                paid.counted_silver = true;
            }
        }
        r.updated_at = wallet_now_ms();
        return {};
    });
    if (!paid_wallet) {
        // A wallet that cannot be read (or is held, or of a newer format) is
        // unavailable; a refusal or a failed save says what it is.
        if (!reached_change) {
            append_update_log("mystery box: wallet unavailable: " + paid_wallet.error());
            return reject("wallet_unavailable");
        }
        return reject(paid_wallet.error());
    }
    const WalletView wallet = wallet_view_of(*paid_wallet);

    uint64_t keys = total_keys(state);
    uint32_t r = draw_random(services);
    OpenOutcome outcome;
    MysteryBoxState box;
    bool saved = false;
    {
        auto live = state.shared_settings->write();
        const MysteryBoxState before = live->mysteryBox;
        outcome = open_tier_box(live->mysteryBox, *tier, r);
        saved = save_settings(state.settings_path, *live).has_value();
        // A draw that cannot be kept is undone, and its payment given back below.
        if (!saved) live->mysteryBox = before;
        box = live->mysteryBox;
    }
    if (!saved) {
        if (auto back = refund(sync, paid); !back)
            append_update_log("mystery box: refund of an unsaved tier box failed: " + back.error());
        return reject("save");
    }
    emit_mystery_box_updated(app, box, keys);
    report_draw(services, outcome, box);

    RecordWriter w;
    w.add("tier", tier_name(*tier))
        .add("usedTicket", paid.used_ticket)
        .add("costCopper", paid.cost_copper)
        .add_raw("outcome", open_outcome_json(outcome))
        .add_raw("state", payload_of(box, keys))
        .add_raw("wallet", wallet_view_json(wallet));
    return AnswerValue::json_text(w.finish());
}

Answer wallet_get_state_command(AppState& state) {
    auto view = load_wallet_view(state.sync_dir.value_or(std::filesystem::path()));
    // An unreadable wallet is not an empty one: the page is told so.
    if (!view) return reject("wallet_unavailable");
    return AnswerValue::json_text(wallet_view_json(*view));
}

void register_mystery_box_commands(commands::Dispatcher& dispatcher, AppHandle& app, MysteryBoxServices services) {
    auto shared = std::make_shared<MysteryBoxServices>(std::move(services));
    auto state_of = [&app]() -> AppState& { return app_state(app); };
    dispatcher.register_handler("mystery_box_state",
                                [state_of](const commands::CommandCall&) { return mystery_box_state_command(state_of()); });
    dispatcher.register_handler("mystery_box_open", [&app, state_of, shared](const commands::CommandCall&) {
        return mystery_box_open_command(app, state_of(), *shared);
    });
    dispatcher.register_handler("mystery_box_toggle_equip", [&app, state_of](const commands::CommandCall& call) {
        return mystery_box_toggle_equip_command(app, state_of(), call.args.at("itemId").get<std::string>());
    });
    dispatcher.register_handler("mystery_box_open_tier", [&app, state_of, shared](const commands::CommandCall& call) {
        return mystery_box_open_tier_command(app, state_of(), *shared, call.args.at("tier").get<std::string>());
    });
    dispatcher.register_handler("wallet_get_state",
                                [state_of](const commands::CommandCall&) { return wallet_get_state_command(state_of()); });
}

ProgramRewards::ProgramRewards(AppHandle& app, std::optional<std::filesystem::path> sync)
    : app_(app), sync_(std::move(sync)), creditor_(sync_.value_or(std::filesystem::path())) {}

void ProgramRewards::credit_copper(uint64_t amount, bool bonus) { creditor_.add(amount, bonus); }

bool ProgramRewards::fish_heartbeat_alive() {
    return sync_ && zephlin::fish_heartbeat_alive(*sync_, wallet_now_ms());
}

namespace {

// Never freed: threads may still hand copper over while the process ends.
struct KeptRewards {
    std::mutex mutex;
    std::vector<ProgramRewards*> all;
};
KeptRewards& kept_rewards() {
    static auto* kept = new KeptRewards;
    return *kept;
}

}  // namespace

ProgramRewards& keep_program_rewards(AppHandle& app, std::optional<std::filesystem::path> sync) {
    auto& kept = kept_rewards();
    std::lock_guard lock(kept.mutex);
    kept.all.push_back(new ProgramRewards(app, std::move(sync)));
    return *kept.all.back();
}

bool flush_kept_copper(std::chrono::milliseconds limit) {
    auto& kept = kept_rewards();
    std::lock_guard lock(kept.mutex);
    bool all_written = true;
    for (auto* rewards : kept.all) all_written = rewards->creditor().flush(limit) && all_written;
    return all_written;
}

void ProgramRewards::mystery_box_updated(const MysteryBoxState& box, uint64_t keys) {
    emit_mystery_box_updated(app_, box, keys);
}

}  // namespace zephlin
