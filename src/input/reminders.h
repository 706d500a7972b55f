#pragma once
// The speech bubbles the main loop decides once per second: the break
// reminder after a chosen stretch of active use, and the referral bubbles
// (a celebration when invitations grew, now and then a nudge to invite).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "net/http_client.h"

namespace zephlin {

bool is_valid_reminder_minutes(uint32_t minutes);

inline constexpr std::string_view kReminderTestVariable = "ZEPHLIN_REMINDER_TEST_MINUTES";
// A decimal number from 1 to 90; nothing otherwise.
std::optional<uint32_t> reminder_test_minutes(std::optional<std::string> text);

inline constexpr std::chrono::seconds kReminderIdleLimit{300};
inline constexpr std::chrono::seconds kReminderMaxGap{2};

struct ReminderState {
    std::chrono::steady_clock::duration accumulator{};
    uint32_t minutes_seen = 0;
};

// What one tick of the reminder sees.
struct ReminderTick {
    uint32_t minutes = 0;                    // the setting
    std::optional<uint32_t> test_minutes;    // replaces a setting that is not 0
    bool hiding_away = false;
    bool paused = false;                     // monitoring paused or shutting down
    // The user's idle time; nothing when the system cannot tell, which
    // counts as present (an unknown is never "away forever").
    std::optional<std::chrono::milliseconds> idle;
    std::chrono::steady_clock::duration gap{};  // since the previous tick
    bool hidden = false;
    bool fullscreen_hidden = false;
};

// True when the reminder is due now (the caller shows it).
bool break_reminder_tick(ReminderState& state, const ReminderTick& tick);
// Whether the tick looks at `idle` at all (a reminder in force, the cat at home, monitoring
// on); the caller asks the system for the idle time only then.
bool break_reminder_reads_idle(const ReminderTick& tick);

// The referral rules' test overrides, honoured only while the referral test
// base is a loopback address.
struct ReferralLimits {
    uint32_t use_days = 3;
    uint32_t pets = 10;
    uint32_t cooldown_days = 7;
    uint32_t fallback_days = 14;
};
ReferralLimits referral_limits(const net::EnvLookup& env);

// The payload of "merit-updated".
std::string merit_update_json(const Settings& settings, std::string_view bubble, std::string_view kind);

struct ReferralTick {
    int32_t today = 0;
    std::chrono::steady_clock::time_point now;
    bool covered = false;  // a full-screen program covers the cat's monitor this tick
    ReferralLimits limits;
};

// One referral step: records the first days of use and decides at most one
// bubble. Saves through `save` (the revision-guarded settings save).
void referral_step(AppHandle& app, AppState& state, const ReferralTick& tick,
                   const std::function<bool(const Settings&)>& save);

}  // namespace zephlin
