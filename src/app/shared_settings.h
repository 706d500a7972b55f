#pragma once
// The one live Settings record behind its mutex, the program's busiest lock:
// hold it only long enough to copy or change fields.
//
// Every write access raises the record's revision, and copies carry it, so
// save_settings can tell a stale copy from a newer one already on disk.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "app/settings.h"

namespace zephlin {

class SharedSettings {
public:
    explicit SharedSettings(Settings initial);
    SharedSettings(const SharedSettings&) = delete;
    SharedSettings& operator=(const SharedSettings&) = delete;

    // Read access; holds the lock while alive.
    class ReadLock {
    public:
        const Settings& operator*() const { return *settings_; }
        const Settings* operator->() const { return settings_; }

    private:
        friend class SharedSettings;
        ReadLock(std::unique_lock<std::mutex> lock, const Settings* settings)
            : lock_(std::move(lock)), settings_(settings) {}
        std::unique_lock<std::mutex> lock_;
        const Settings* settings_;
    };

    // Write access; holds the lock while alive. Taking it gives the record a
    // new revision, kept even if the whole record is assigned meanwhile, so a
    // copy taken through it (to save, then install) is newer than any earlier
    // copy.
    class WriteLock {
    public:
        Settings& operator*() const { return *settings_; }
        Settings* operator->() const { return settings_; }
        ~WriteLock();
        WriteLock(WriteLock&&) noexcept = default;

    private:
        friend class SharedSettings;
        WriteLock(std::unique_lock<std::mutex> lock, Settings* settings, uint64_t revision)
            : lock_(std::move(lock)), settings_(settings), revision_(revision) {}
        std::unique_lock<std::mutex> lock_;
        Settings* settings_;
        uint64_t revision_;
    };

    ReadLock read();
    WriteLock write();
    // Never waits: nothing while another thread holds the lock (the OBS
    // server's way in).
    std::optional<ReadLock> try_read();
    // A copy taken under the lock (clone_settings of the live record).
    Settings snapshot();

private:
    std::mutex mutex_;
    Settings settings_;
};

// Revisions come from one process-wide counter, so they only grow.
uint64_t next_settings_revision();

}  // namespace zephlin
