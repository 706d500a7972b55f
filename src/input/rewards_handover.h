#pragma once
// Where the cat's main loop hands key presses over to the rewards: copper for
// the wallet, the fish-tank bonus, and the news of an earned mystery box. The
// wallet and the mystery-box commands fill this in; until then nothing is
// credited and no box news is sent (the milestone itself is counted and saved).

#include <atomic>
#include <cstdint>

#include "rewards/mystery_box_state.h"

namespace zephlin {

class RewardsHandover {
public:
    virtual ~RewardsHandover() = default;
    // Runs on a short-lived thread of its own; may touch files.
    virtual void credit_copper(uint64_t amount, bool bonus) { (void)amount, (void)bonus; }
    // The fish-tank program's heartbeat is fresh (copper bonus).
    virtual bool fish_heartbeat_alive() { return false; }
    // A box was earned: tell the pages (the all-time key count comes along).
    virtual void mystery_box_updated(const MysteryBoxState& box, uint64_t total_keys) { (void)box, (void)total_keys; }
    // Whether credit_copper does anything, so that no thread is started for nothing.
    virtual bool credits_copper() const { return false; }
};

// The program's hand-over: the no-op one until a feature installs its own.
RewardsHandover& rewards_handover();
// `handover` must outlive every later call; null restores the no-op one.
void install_rewards_handover(RewardsHandover* handover);

// Key presses counted but not yet credited, and when they were last handed over.
struct CopperPool {
    std::atomic<uint64_t> pending_keys{0};
    uint64_t last_flush_ms = 0;  // touched by the main loop only
};
CopperPool& copper_pool();

inline constexpr uint64_t kCopperFlushKeys = 20;
inline constexpr uint64_t kCopperFlushMs = 3000;

// Adds `keys` (saturating) and answers the amount to hand over now: the whole
// pool once it holds 20 presses or 3 s passed since the last hand-over; else 0.
uint64_t copper_add_keys(CopperPool& pool, uint64_t keys, uint64_t now_ms);

}  // namespace zephlin
