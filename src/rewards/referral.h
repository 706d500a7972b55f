#pragma once
// Referrals and merit: the service's count of friends who installed through
// this installation's code, the rewards for each new invite (a mystery box and
// wallet tickets), the referral view and events the pages receive, and the
// background loop that keeps the count fresh.
//
// Locks: the refresh lock (one refresh at a time) is taken before the
// Settings lock and never while holding it; no lock is held across the
// request. The Settings lock is held across the settings save.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/settings.h"
#include "base/clock.h"
#include "base/random.h"
#include "net/http_client.h"

namespace zephlin {

inline constexpr const char* kReferralTestBaseVariable = "ZEPHLIN_REFERRAL_TEST_BASE";
inline constexpr uint64_t kReferralReplyCap = 2048;
inline constexpr std::string_view kReferralCodeUnavailable = "Referral code unavailable";
inline constexpr std::string_view kUnexpectedReferralCode = "Unexpected referral code";

// The accepted loopback test base, else the built-in service base.
std::string referral_base(const net::EnvLookup& env);

// A test variable as a decimal number: honoured only while the test base is
// accepted and the value lies in [lowest, highest]; otherwise nothing.
std::optional<int64_t> referral_test_value(const net::EnvLookup& env, const char* name, int64_t lowest,
                                           int64_t highest);
int64_t referral_test_number(const net::EnvLookup& env, const char* name, int64_t fallback, int64_t lowest,
                             int64_t highest);

// Today's local day number plus the test day offset.
int32_t referral_today(const net::EnvLookup& env, int32_t local_day);

// The reply of "/api/referral/status": both members required, others ignored.
struct ReferralStatus {
    std::string code;
    uint32_t count = 0;
};
std::expected<ReferralStatus, std::string> read_referral_status(std::string_view body);

// {"lang","link","tier","next","meritCount","meritGlowEnabled","bubble","bubbleKind","referralNudgeOff"}
std::string referral_view_json(const Settings& settings, std::string_view lang);
// The payload of "merit-updated"; an absent bubble and kind are null.
std::string merit_update_payload(const Settings& settings, std::optional<std::string_view> bubble,
                                 std::optional<std::string_view> kind);

// Rewards for invites counted since the last reward.
struct InviteReward {
    uint32_t invites = 0;        // new boxes, gold cat tickets and silver fish tickets
    uint32_t mystic_tickets = 0;  // one per ten invites reached
    bool any() const { return invites > 0; }
};

// Steps a copy of the settings to the service's count: the merit count, the
// boxes and the "already celebrated" count. Answers what must be granted.
// The claimed count only grows, so a lower count takes nothing back.
InviteReward apply_referral_count(Settings& settings, uint32_t count);

// Sends "referral-changed" to the invite window and "merit-updated" (with
// the bubble, kind null) to the main window; a missing window gets nothing.
void emit_referral_changed(AppHandle& app, const Settings& settings, std::optional<std::string_view> bubble);
void emit_merit_updated(AppHandle& app, std::string_view payload_json);

// What a refresh needs besides the shared state.
struct ReferralLinks {
    AppHandle& app;
    AppState& state;
    net::HttpTransport& transport;
    net::EnvLookup env;
    std::function<std::string_view()> lang;
    // Writes a settings copy to disk.
    std::function<std::expected<void, std::string>(const Settings&)> save;
    // Credits the invite tickets to the shared wallet; failures are the wallet's.
    std::function<void(const InviteReward&)> grant_tickets;
    // "mystery-box-updated" with the new state and the all-time key count.
    std::function<void(const MysteryBoxState&, uint64_t)> mystery_box_updated;
    // "settings-changed" to the settings window.
    std::function<void()> settings_changed;
    // Posts a task that rebuilds the tray menu from fresh settings.
    std::function<void()> rebuild_tray;
};

// One status refresh: the referral view, or the error text (a request, reply
// or save failure). Tickets are credited only once the settings that record
// them are saved, so a failed save grants nothing and the next refresh grants
// it once.
std::expected<std::string, std::string> refresh_referral_status(const ReferralLinks& links);

// The wait before the next background refresh: the test seconds when given,
// else 24 to 36 minutes drawn from a random id, else 30 minutes.
std::chrono::seconds referral_refresh_wait(const net::EnvLookup& env, RandomSource& random);

// The refresh thread: a first wait (the test seconds, else 60 s), then a
// refresh per wait until the program shuts down. Results are dropped.
void refresh_referral_loop(const ReferralLinks& links, Clock& clock, RandomSource& random);

// The process-wide refresh lock.
std::mutex& referral_refresh_lock();

}  // namespace zephlin
