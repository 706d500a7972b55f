#pragma once
// The referral page commands (get_referral_info, refresh_referral_merit,
// set_merit_glow_enabled, set_referral_nudge_off, open_referral_showcase,
// record_referral_pet) and the wiring of the refresh to the program.

#include <expected>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "net/http_client.h"
#include "rewards/referral.h"

namespace zephlin {

class ProgramHandle;
namespace commands {
class Dispatcher;
}

// What a referral command answers: the view's JSON text, or the rejection text.
using ReferralAnswer = std::expected<std::string, std::string>;

ReferralAnswer get_referral_info(std::string_view caller, AppState& state, std::string_view lang);

enum class ReferralSwitch { merit_glow, nudge_off };
// Sets "meritGlowEnabled" or "referralNudgeOff"; an unchanged value saves nothing.
ReferralAnswer set_referral_switch(std::string_view caller, ReferralSwitch which, bool enabled,
                                   const ReferralLinks& links);

// The showcase page in the default browser; answers the URL it opened.
std::expected<std::string, std::string> open_referral_showcase(std::string_view caller, const Settings& settings,
                                                               const net::EnvLookup& env);

// Counts one petting of the cat for today (at most 10); only from the main
// window while the cat is shown.
void record_referral_pet(std::string_view caller, AppState& state, int32_t today,
                         const std::function<std::expected<void, std::string>(const Settings&)>& save);

// The program's links: the real settings file, wallet, events and tray.
ReferralLinks program_referral_links(ProgramHandle& app, AppState& state, net::HttpTransport& transport,
                                     net::EnvLookup env);

void register_referral_commands(commands::Dispatcher& dispatcher, ProgramHandle& app, net::HttpTransport& transport,
                                net::EnvLookup env);

}  // namespace zephlin
