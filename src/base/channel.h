#pragma once
// Queues between threads. Receivers wait on a condition variable, never spin.
//
// Channel<T>: unbounded, any number of senders. BoundedChannel<T>: holds at
// most `capacity` items; try_send drops the item when full (for producers
// that must never block, such as the input loop). After close(), sends fail
// and receivers get what is still queued, then nothing at once.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace zephlin {

namespace detail {

template <class T>
class QueueCore {
public:
    explicit QueueCore(std::size_t capacity) : capacity_(capacity) {}

    bool push(T&& value) {
        {
            std::lock_guard lock(mutex_);
            if (closed_ || items_.size() >= capacity_) return false;
            items_.push_back(std::move(value));
        }
        ready_.notify_one();
        return true;
    }

    std::optional<T> pop_now() {
        std::lock_guard lock(mutex_);
        return take();
    }

    template <class Rep, class Period>
    std::optional<T> pop_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, timeout, [&] { return !items_.empty() || closed_ || woken_; });
        woken_ = false;
        return take();
    }

    // Ends the current (or the next) timed wait early, with or without an item.
    void wake() {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        ready_.notify_all();
    }

    std::optional<T> pop_wait() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !items_.empty() || closed_; });
        return take();
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    std::optional<T> take() {
        if (items_.empty()) return std::nullopt;
        std::optional<T> value(std::move(items_.front()));
        items_.pop_front();
        return value;
    }

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
    bool closed_ = false;
    bool woken_ = false;
};

// The receiving side both channels share.
template <class T>
class ChannelReceiver {
public:
    std::optional<T> try_recv() { return core_.pop_now(); }
    // Waits up to `timeout` for an item; nothing on timeout or when closed and empty.
    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        return core_.pop_for(timeout);
    }
    // Waits for an item; nothing once closed and empty.
    std::optional<T> recv() { return core_.pop_wait(); }
    // Makes the current or the next recv_for return at once (nothing when the queue is empty).
    void wake() { core_.wake(); }
    void close() { core_.close(); }
    bool closed() const { return core_.closed(); }
    std::size_t size() const { return core_.size(); }

protected:
    explicit ChannelReceiver(std::size_t capacity) : core_(capacity) {}
    QueueCore<T> core_;
};

}  // namespace detail

template <class T>
class Channel : public detail::ChannelReceiver<T> {
public:
    Channel() : detail::ChannelReceiver<T>(static_cast<std::size_t>(-1)) {}
    // False (and the value dropped) once the channel is closed.
    bool send(T value) { return this->core_.push(std::move(value)); }
};

template <class T>
class BoundedChannel : public detail::ChannelReceiver<T> {
public:
    explicit BoundedChannel(std::size_t capacity) : detail::ChannelReceiver<T>(capacity) {}
    // False, dropping the value, when full or closed. Never blocks.
    bool try_send(T value) { return this->core_.push(std::move(value)); }
};

}  // namespace zephlin
