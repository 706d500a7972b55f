#pragma once
// Typing earns copper: the main loop hands batches of key presses over, and
// one crediting worker adds them to the wallet in order. A batch that cannot
// be written now (the wallet unreadable, held by the other program, a full
// disk) stays queued and is tried again later, so no copper is lost while the
// program runs; update.log says when the wallet first cannot be written, and
// when it can again.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "wallet/wallet.h"

namespace zephlin {

// Copper for a batch of key presses: one each, 30 % more (rounded up) while
// the fish-tank program runs; the product saturates.
uint64_t copper_for_keys(uint64_t keys, bool bonus);

// Adds earned copper to "copper" and "totalEarnedCopper" (saturating) and
// stamps "updatedAt".
std::expected<WalletRecord, std::string> credit_wallet(const std::filesystem::path& sync, uint64_t copper,
                                                       uint64_t now_ms);

class CopperCreditor {
public:
    // `retry_after`: the first pause after a failed credit; it doubles up to
    // a minute while the failures go on.
    explicit CopperCreditor(std::filesystem::path sync,
                            std::chrono::milliseconds retry_after = std::chrono::seconds(1));
    // Stops the worker; copper still queued is not written.
    ~CopperCreditor();
    CopperCreditor(const CopperCreditor&) = delete;
    CopperCreditor& operator=(const CopperCreditor&) = delete;

    // Queues a batch; never blocks on the file. The worker starts with the
    // first batch.
    void add(uint64_t keys, bool bonus);
    // Copper queued and not yet in the wallet.
    uint64_t queued() const;
    // Waits until nothing is queued (tests).
    void wait_until_written();
    // Tries what is queued once more now, cutting a retry pause short, and
    // waits up to `limit` for that attempt: the exit path, so that copper
    // earned in the last moments is not lost. True when nothing is left.
    bool flush(std::chrono::milliseconds limit);
    // The last error of a failed credit, empty after a success.
    std::string last_error() const;

private:
    void run();

    const std::filesystem::path sync_;
    const std::chrono::milliseconds retry_after_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    uint64_t queued_ = 0;
    bool writing_ = false;
    bool hurry_ = false;
    uint64_t attempts_ = 0;
    bool stopping_ = false;
    std::string last_error_;
    std::thread worker_;
};

}  // namespace zephlin
