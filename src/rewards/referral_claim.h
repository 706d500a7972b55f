#pragma once
// The one-time referral claim: some time after each start, until the service
// has accepted it once, this installation reports its own code and device id,
// the inviter's code shipped beside the program, a hash of the machine's
// identity and whether the user has really typed and moved the mouse. Every
// failure ends the attempt silently; the next start tries again.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "base/clock.h"
#include "net/http_client.h"

namespace zephlin {

inline constexpr std::string_view kInviterFileName = "zephlin-ref.txt";
// Mixed into the device hash; the service checks hashes with the same tag.
inline constexpr std::string_view kDeviceHashTag = "zephlin-dev-v1";
static_assert(kDeviceHashTag.size() == 14);

// The inviter code in the file's text (white space trimmed), when it is one.
std::optional<std::string> inviter_code_from_text(std::string_view text);
// The inviter file in the program's folder; nothing when missing or not a code.
std::optional<std::string> read_inviter_code(const std::filesystem::path& program_dir);

// SHA-256 (lowercase hex) of the tag and the machine identity; nothing when
// the identity, trimmed, is 15 bytes or shorter.
std::optional<std::string> device_hash_of(std::string_view machine_id);
// The machine identity's hash from the first of the files that holds a usable
// identity (read directly, no child process).
std::optional<std::string> machine_device_hash(const std::vector<std::filesystem::path>& machine_id_files);
const std::vector<std::filesystem::path>& default_machine_id_files();

struct ReferralClaim {
    std::string claimant;
    std::optional<std::string> device_hash;
    bool has_mouse = false;
    uint64_t keys = 0;
    std::string own_code;
    std::optional<std::string> ref;
};
// Compact JSON with the keys in sorted order; "verifyMode" is always "active".
std::string referral_claim_json(const ReferralClaim& claim);

enum class ClaimReply {
    accepted,  // mark the claim done
    pending,   // the service waits for more activity: try again next start
    refused,   // not JSON, or "ok" is not the boolean true
};
ClaimReply read_claim_reply(std::string_view body);

struct ClaimLinks {
    AppState& state;
    net::HttpTransport& transport;
    net::EnvLookup env;
    Clock& clock;
    // The folder that holds the program; nothing when unknown.
    std::optional<std::filesystem::path> program_dir;
    std::vector<std::filesystem::path> machine_id_files = default_machine_id_files();
    std::function<std::expected<void, std::string>(const Settings&)> save;
};

// The thread body.
void claim_referral(const ClaimLinks& links);

}  // namespace zephlin
