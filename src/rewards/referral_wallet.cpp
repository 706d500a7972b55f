#include "rewards/referral_wallet.h"

#include "commands/mystery_box_commands.h"
#include "wallet/wallet.h"

namespace zephlin {

void grant_invite_tickets(const std::optional<std::filesystem::path>& sync_dir, const InviteReward& reward) {
    if (!sync_dir || !reward.any()) return;
    (void)update_wallet(*sync_dir, [&reward](WalletRecord& w) -> std::expected<void, std::string> {
        w.cat_gold_tickets = saturating_add_u32(w.cat_gold_tickets, reward.invites);
        w.fish_silver_tickets = saturating_add_u32(w.fish_silver_tickets, reward.invites);
        w.fish_mystic_tickets = saturating_add_u32(w.fish_mystic_tickets, reward.mystic_tickets);
        w.updated_at = wallet_now_ms();
        return {};
    });
}

void referral_mystery_box_updated(AppHandle& app, const MysteryBoxState& box, uint64_t all_time_keys) {
    emit_mystery_box_updated(app, box, all_time_keys);
}

}  // namespace zephlin
