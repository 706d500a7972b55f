#pragma once
// Where invite rewards leave the referral module: tickets into the wallet
// shared with the fish-tank program, and the mystery-box event.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "rewards/referral.h"

namespace zephlin {

// Adds the reward's tickets to the wallet in the sync folder (saturating) and
// stamps the change. Nothing happens without a sync folder; a wallet failure
// is dropped (the settings already record the invites as rewarded).
void grant_invite_tickets(const std::optional<std::filesystem::path>& sync_dir, const InviteReward& reward);

// Tells the pages that the mystery-box state changed.
void referral_mystery_box_updated(AppHandle& app, const MysteryBoxState& box, uint64_t all_time_keys);

}  // namespace zephlin
