#include "base/clock.h"

#include <thread>

namespace zephlin {
namespace {

class RealClock final : public Clock {
public:
    std::chrono::system_clock::time_point wall_now() override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point mono_now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::steady_clock::duration duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Clock& system_clock() {
    static RealClock clock;
    return clock;
}

FakeClock::FakeClock(std::chrono::system_clock::time_point wall)
    : wall_(wall), mono_(std::chrono::steady_clock::time_point(std::chrono::hours(1000))) {}

std::chrono::system_clock::time_point FakeClock::wall_now() {
    std::lock_guard lock(mutex_);
    return wall_;
}

std::chrono::steady_clock::time_point FakeClock::mono_now() {
    std::lock_guard lock(mutex_);
    return mono_;
}

void FakeClock::sleep_for(std::chrono::steady_clock::duration duration) {
    std::function<void(std::chrono::steady_clock::duration)> hook;
    {
        std::lock_guard lock(mutex_);
        if (duration.count() > 0) {
            wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
            mono_ += duration;
        }
        hook = on_sleep_;
    }
    if (hook) hook(duration);
}

void FakeClock::advance(std::chrono::steady_clock::duration duration) {
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
    mono_ += duration;
}

void FakeClock::set_wall(std::chrono::system_clock::time_point wall) {
    std::lock_guard lock(mutex_);
    wall_ = wall;
}

void FakeClock::on_sleep(std::function<void(std::chrono::steady_clock::duration)> hook) {
    std::lock_guard lock(mutex_);
    on_sleep_ = std::move(hook);
}

}  // namespace zephlin
