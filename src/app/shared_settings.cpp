#include "app/shared_settings.h"

#include <algorithm>

namespace zephlin {

uint64_t next_settings_revision() {
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

SharedSettings::SharedSettings(Settings initial) : settings_(std::move(initial)) {
    // Copies of the live record always carry a revision, so none of them is
    // mistaken for a record from outside it.
    settings_.revision.value = std::max(settings_.revision.value, next_settings_revision());
}

SharedSettings::WriteLock::~WriteLock() {
    if (lock_.owns_lock()) settings_->revision.value = std::max(settings_->revision.value, revision_);
}

SharedSettings::ReadLock SharedSettings::read() { return ReadLock(std::unique_lock(mutex_), &settings_); }

SharedSettings::WriteLock SharedSettings::write() {
    std::unique_lock lock(mutex_);
    uint64_t revision = next_settings_revision();
    settings_.revision.value = revision;
    return WriteLock(std::move(lock), &settings_, revision);
}

std::optional<SharedSettings::ReadLock> SharedSettings::try_read() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return ReadLock(std::move(lock), &settings_);
}

Settings SharedSettings::snapshot() {
    std::lock_guard lock(mutex_);
    return settings_;
}

}  // namespace zephlin
