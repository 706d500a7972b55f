#include "input/rewards_handover.h"

namespace zephlin {

namespace {
RewardsHandover g_noop;
std::atomic<RewardsHandover*> g_installed{nullptr};
}  // namespace

RewardsHandover& rewards_handover() {
    RewardsHandover* installed = g_installed.load();
    return installed ? *installed : g_noop;
}

void install_rewards_handover(RewardsHandover* handover) { g_installed.store(handover); }

CopperPool& copper_pool() {
    static CopperPool pool;
    return pool;
}

uint64_t copper_add_keys(CopperPool& pool, uint64_t keys, uint64_t now_ms) {
    uint64_t before = pool.pending_keys.load();
    uint64_t after;
    do {
        after = before > UINT64_MAX - keys ? UINT64_MAX : before + keys;
    } while (!pool.pending_keys.compare_exchange_weak(before, after));
    uint64_t elapsed = now_ms >= pool.last_flush_ms ? now_ms - pool.last_flush_ms : 0;
    if (after < kCopperFlushKeys && elapsed < kCopperFlushMs) return 0;
    pool.last_flush_ms = now_ms;
    return pool.pending_keys.exchange(0);
}

}  // namespace zephlin
