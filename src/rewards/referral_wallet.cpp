#include "rewards/referral_wallet.h"

namespace zephlin {

void grant_invite_tickets(const std::optional<std::filesystem::path>&, const InviteReward&) {}

void referral_mystery_box_updated(AppHandle&, const MysteryBoxState&, uint64_t) {}

}  // namespace zephlin
