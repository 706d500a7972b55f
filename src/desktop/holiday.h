#pragma once
// Holidays the cat dresses up for. The maker's service decides which holiday
// is on; a thread asks it 6 s after start and every half hour after, and keeps
// an answer only when it names a holiday this release can draw. The main page
// hears of it as "holiday" (the id, or null).

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "base/clock.h"
#include "net/http_client.h"

namespace zephlin {

inline constexpr const char* kHolidayTestVariable = "ZEPHLIN_HOLIDAY_TEST";
inline constexpr const char* kHolidayTestBaseVariable = "ZEPHLIN_HOLIDAY_TEST_BASE";
inline constexpr uint64_t kHolidayReplyCap = 1024;

// The table entry equal to `text`, or nothing.
std::optional<std::string_view> known_holiday_id(std::string_view text);

// The holiday on now; only the poll thread writes it.
class HolidayState {
public:
    std::optional<std::string_view> get() const;
    void set(std::optional<std::string_view> id);

private:
    mutable std::mutex mutex_;
    std::optional<std::string_view> id_;  // points into the built-in table
};
HolidayState& holiday_state();

// "holiday" with the id or null.
bool emit_holiday(AppHandle& app, const HolidayState& state = holiday_state());

// One look-up: the id to store, or nothing when the stored one stays (a failed
// request, no body, a body that is not JSON).
std::optional<std::optional<std::string_view>> poll_holiday(net::HttpTransport& transport, const net::EnvLookup& env,
                                                            std::string_view service_base);

struct HolidayPoll {
    AppHandle& app;
    const std::atomic<bool>& shutting_down;
    Clock& clock;
    net::HttpTransport& transport;
    net::EnvLookup env;
    std::string service_base;  // the built-in base, used unless a test base is accepted
    HolidayState& state;
};

// The thread body; returns at the first check after the program starts shutting down.
void run_holiday_poll(const HolidayPoll& poll);

}  // namespace zephlin
