#pragma once
// Injectable time. Code whose behaviour depends on time takes a Clock&, so
// tests drive it with a FakeClock and never sleep for real.

#include <chrono>
#include <functional>
#include <mutex>

namespace zephlin {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point wall_now() = 0;
    virtual std::chrono::steady_clock::time_point mono_now() = 0;
    virtual void sleep_for(std::chrono::steady_clock::duration duration) = 0;
};

// The real clocks; sleep_for sleeps.
Clock& system_clock();

// Time that moves only when told. sleep_for advances both clocks by the
// duration and returns at once. Safe to use from several threads.
class FakeClock : public Clock {
public:
    // Starts at `wall` (default 2024-01-01T00:00:00Z) with an arbitrary
    // monotonic origin.
    explicit FakeClock(std::chrono::system_clock::time_point wall = std::chrono::system_clock::time_point(
                           std::chrono::seconds(1704067200)));

    std::chrono::system_clock::time_point wall_now() override;
    std::chrono::steady_clock::time_point mono_now() override;
    void sleep_for(std::chrono::steady_clock::duration duration) override;

    // Moves both clocks forward.
    void advance(std::chrono::steady_clock::duration duration);
    // Sets the wall clock alone (a user changing the system time).
    void set_wall(std::chrono::system_clock::time_point wall);
    // Called after every sleep_for with the slept duration, outside the lock:
    // lets a test stop a loop after a number of passes.
    void on_sleep(std::function<void(std::chrono::steady_clock::duration)> hook);

private:
    std::mutex mutex_;
    std::chrono::system_clock::time_point wall_;
    std::chrono::steady_clock::time_point mono_;
    std::function<void(std::chrono::steady_clock::duration)> on_sleep_;
};

}  // namespace zephlin
