#pragma once
// A value that can only be reached while its mutex is held.

#include <mutex>
#include <optional>
#include <utility>

namespace zephlin {

template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Holds the lock while alive.
    class Access {
    public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }
        // For waiting on a condition variable paired with this lock.
        std::unique_lock<std::mutex>& lock() { return lock_; }

    private:
        friend class Guarded;
        Access(std::unique_lock<std::mutex> lock, T* value) : lock_(std::move(lock)), value_(value) {}
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    Access lock() { return Access(std::unique_lock(mutex_), &value_); }
    // Nothing when another thread holds the lock; never waits.
    std::optional<Access> try_lock() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        return Access(std::move(lock), &value_);
    }
    // A copy taken under the lock.
    T copy() {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    std::mutex mutex_;
    T value_{};
};

}  // namespace zephlin
