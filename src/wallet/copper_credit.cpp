#include "wallet/copper_credit.h"

#include <pthread.h>

#include "base/log.h"

namespace zephlin {

uint64_t copper_for_keys(uint64_t keys, bool bonus) {
    if (!bonus) return keys;
    uint64_t product = keys > UINT64_MAX / 13 ? UINT64_MAX : keys * 13;
    return product / 10 + (product % 10 != 0 ? 1 : 0);
}

std::expected<WalletRecord, std::string> credit_wallet(const std::filesystem::path& sync, uint64_t copper,
                                                       uint64_t now_ms) {
    return update_wallet(sync, [&](WalletRecord& r) -> std::expected<void, std::string> {
        r.copper = saturating_add_u64(r.copper, copper);
        r.total_earned_copper = saturating_add_u64(r.total_earned_copper, copper);
        r.updated_at = now_ms;
        return {};
    });
}

CopperCreditor::CopperCreditor(std::filesystem::path sync, std::chrono::milliseconds retry_after)
    : sync_(std::move(sync)), retry_after_(retry_after) {}

CopperCreditor::~CopperCreditor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void CopperCreditor::add(uint64_t keys, bool bonus) {
    uint64_t copper = copper_for_keys(keys, bonus);
    if (copper == 0 || sync_.empty()) return;
    {
        std::lock_guard lock(mutex_);
        queued_ = saturating_add_u64(queued_, copper);
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

uint64_t CopperCreditor::queued() const {
    std::lock_guard lock(mutex_);
    return queued_;
}

std::string CopperCreditor::last_error() const {
    std::lock_guard lock(mutex_);
    return last_error_;
}

void CopperCreditor::wait_until_written() {
    std::unique_lock lock(mutex_);
    written_.wait(lock, [&] { return (queued_ == 0 && !writing_) || stopping_; });
}

bool CopperCreditor::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (queued_ == 0 && !writing_) return true;
    // An attempt already under way may have taken only part of the queue.
    const uint64_t enough = attempts_ + (writing_ ? 2 : 1);
    hurry_ = true;
    wake_.notify_all();
    written_.wait_for(lock, limit, [&] { return (queued_ == 0 && !writing_) || attempts_ >= enough || stopping_; });
    return queued_ == 0 && !writing_;
}

void CopperCreditor::run() {
    pthread_setname_np(pthread_self(), "zephlin-copper");
    std::chrono::milliseconds pause = retry_after_;
    // update.log hears once when the wallet stops taking copper and once when it takes it
    // again, not once per attempt.
    bool failing = false;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return queued_ > 0 || stopping_; });
        if (stopping_) break;
        // Every batch queued so far goes into one write.
        uint64_t copper = queued_;
        queued_ = 0;
        writing_ = true;
        hurry_ = false;
        lock.unlock();
        auto credited = credit_wallet(sync_, copper, wallet_now_ms());
        if (credited.has_value() == failing) {
            failing = !credited.has_value();
            append_update_log(failing ? "wallet " + wallet_path(sync_).string() +
                                            " cannot be written, typed copper waits: " + credited.error()
                                      : "wallet " + wallet_path(sync_).string() + " can be written again");
        }
        lock.lock();
        writing_ = false;
        ++attempts_;
        written_.notify_all();
        if (credited) {
            last_error_.clear();
            pause = retry_after_;
            continue;
        }
        // Put the copper back in front of what came meanwhile and wait before
        // the next attempt (a stop or a flush ends the wait).
        last_error_ = credited.error();
        queued_ = saturating_add_u64(queued_, copper);
        wake_.wait_for(lock, pause, [&] { return stopping_ || hurry_; });
        pause = std::min<std::chrono::milliseconds>(pause * 2, std::chrono::minutes(1));
    }
    written_.notify_all();
}

}  // namespace zephlin
