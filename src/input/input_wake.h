#pragma once
// How the two input threads sleep instead of polling. The raw input thread waits on its
// connection alone, and the main loop, while the cat is hidden and the cursor stands still,
// waits on its channel up to its next deadline. What they would otherwise only notice by
// waking up (a new pause generation, shutdown, the cat shown or hidden, a new focus) calls
// changed(); the cursor starting to move comes as one motion report that the main loop asks
// the raw input thread for.

#include <atomic>
#include <functional>
#include <mutex>

namespace zephlin {

class InputWake {
public:
    // The raw input thread's and the main loop's wake-ups (any thread); either may be empty.
    void set_raw(std::function<void()> wake) {
        std::lock_guard lock(mutex_);
        raw_ = std::move(wake);
    }
    void set_loop(std::function<void()> wake) {
        std::lock_guard lock(mutex_);
        loop_ = std::move(wake);
    }

    // Something both threads look at changed.
    void changed() {
        wake_raw();
        wake_loop();
    }

    // Main loop: tell me when the cursor moves. Wakes the raw input thread only when the
    // request is new.
    void want_motion() {
        if (!motion_wanted_.exchange(true)) wake_raw();
    }
    // Main loop: no motion report is needed any longer.
    void cancel_motion() {
        if (motion_wanted_.exchange(false)) wake_raw();
    }
    bool motion_wanted() const { return motion_wanted_.load(); }

    // Raw input thread: the cursor moved, or the watch was armed (the cursor may have moved
    // just before): the main loop looks again.
    void motion_seen() {
        motion_wanted_.store(false);
        wake_loop();
    }
    void motion_armed() { wake_loop(); }

    // Raw input thread: whether it can report motion now. The main loop only sleeps past its
    // cursor polls while this holds.
    void set_motion_watch(bool available) { motion_watch_.store(available); }
    bool motion_watch() const { return motion_watch_.load(); }

private:
    void wake_raw() {
        std::lock_guard lock(mutex_);
        if (raw_) raw_();
    }
    void wake_loop() {
        std::lock_guard lock(mutex_);
        if (loop_) loop_();
    }

    std::mutex mutex_;
    std::function<void()> raw_;
    std::function<void()> loop_;
    std::atomic<bool> motion_wanted_{false};
    std::atomic<bool> motion_watch_{false};
};

}  // namespace zephlin
