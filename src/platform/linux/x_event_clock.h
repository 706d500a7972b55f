#pragma once

// When an input event happened, on this process's steady clock, from the X server's time on it.
// The raw input thread may read an event long after it happened (it stalls while it loads a new
// keymap, or waits for a busy core): stamped when read, a key typed into a password field could
// seem to come after the focus had left it.
//
// The server's times are milliseconds on its own clock, wrapping every 49.7 days. A local server
// counts on the same monotonic clock as ours; a remote one does not, so the difference between
// the two is learnt from the events: none is read before it happened, and the smallest
// difference seen belongs to the event read soonest. That smallest one creeps up a little with
// time, so that a server clock slower than ours is followed.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace zephlin::platform::linux_x11 {

class XEventClock {
public:
    // The time an event stamped `server_ms` by the X server happened, when it was read at `read_at`.
    std::chrono::steady_clock::time_point when(uint32_t server_ms, std::chrono::steady_clock::time_point read_at) {
        using std::chrono::milliseconds;
        const uint32_t read_ms =
            uint32_t(std::chrono::duration_cast<milliseconds>(read_at.time_since_epoch()).count());
        // Our clock minus the server's, modulo 2^32: the offset between the clocks plus the
        // event's age.
        const uint32_t difference = read_ms - server_ms;
        if (least_) {
            const auto since = std::chrono::duration_cast<milliseconds>(read_at - learnt_at_).count();
            const uint32_t crept = *least_ + uint32_t(std::max<int64_t>(since, 0) / milliseconds(kCreepEvery).count());
            const uint32_t age = difference - crept;  // wraps when the difference is smaller
            if (age < uint32_t(kLongestAge.count())) return read_at - milliseconds(age);
        }
        // The first event, one read sooner than any before, or a server clock that jumped: its
        // difference is the new least one, and the event is taken as just happened.
        least_ = difference;
        learnt_at_ = read_at;
        return read_at;
    }

private:
    // One millisecond every ten seconds: far more than two clocks drift apart.
    static constexpr std::chrono::seconds kCreepEvery{10};
    // An older event is taken as one from a server clock that jumped.
    static constexpr std::chrono::milliseconds kLongestAge{60000};

    std::optional<uint32_t> least_;
    std::chrono::steady_clock::time_point learnt_at_{};
};

}  // namespace zephlin::platform::linux_x11
