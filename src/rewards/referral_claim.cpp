#include "rewards/referral_claim.h"

#include "base/ascii.h"
#include "base/atomic_file.h"
#include "base/crypto.h"
#include "base/json.h"
#include "rewards/activity.h"
#include "rewards/referral.h"
#include "rewards/referral_code.h"

namespace zephlin {

namespace {

// Neither file holds more than a line; anything longer is not what we look for.
constexpr std::size_t kSmallFileCap = 4096;

}  // namespace

std::optional<std::string> inviter_code_from_text(std::string_view text) {
    const std::string_view code = ascii_trim(text);
    if (!is_referral_code(code)) return std::nullopt;
    return std::string(code);
}

std::optional<std::string> read_inviter_code(const std::filesystem::path& program_dir) {
    auto text = read_file(program_dir / kInviterFileName, kSmallFileCap);
    if (!text) return std::nullopt;
    return inviter_code_from_text(*text);
}

std::optional<std::string> device_hash_of(std::string_view machine_id) {
    const std::string_view id = ascii_trim(machine_id);
    if (id.size() <= 15) return std::nullopt;
    std::string input(kDeviceHashTag);
    input += id;
    return sha256_hex(input);
}

std::optional<std::string> machine_device_hash(const std::vector<std::filesystem::path>& machine_id_files) {
    for (const auto& path : machine_id_files) {
        auto text = read_file(path, kSmallFileCap);
        if (!text) continue;
        if (auto hash = device_hash_of(*text)) return hash;
    }
    return std::nullopt;
}

const std::vector<std::filesystem::path>& default_machine_id_files() {
    static const std::vector<std::filesystem::path> files{"/etc/machine-id", "/var/lib/dbus/machine-id"};
    return files;
}

std::string referral_claim_json(const ReferralClaim& claim) {
    RecordWriter w;
    w.add("claimant", claim.claimant)
        .add("deviceHash", claim.device_hash)
        .add("hasMouse", claim.has_mouse)
        .add("keys", claim.keys)
        .add("ownCode", claim.own_code)
        .add("ref", claim.ref)
        .add("verifyMode", "active");
    return w.finish();
}

ClaimReply read_claim_reply(std::string_view body) {
    auto parsed = parse_strict(body);
    if (!parsed || !parsed->is_object()) return ClaimReply::refused;
    auto ok = parsed->find("ok");
    if (ok == parsed->end() || !ok->is_boolean() || !ok->get<bool>()) return ClaimReply::refused;
    auto reason = parsed->find("reason");
    if (reason != parsed->end() && reason->is_string()) {
        const auto& text = reason->get_ref<const std::string&>();
        if (text == "pending_activity" || text == "same_ip_pending") return ClaimReply::pending;
    }
    return ClaimReply::accepted;
}

void claim_referral(const ClaimLinks& links) {
    AppState& state = links.state;
    const int64_t delay = referral_test_number(links.env, "ZEPHLIN_REFERRAL_DELAY_SECONDS", 30, 0, 3600);
    if (delay > 0) links.clock.sleep_for(std::chrono::seconds(delay));
    if (state.shutting_down.load()) return;

    ReferralClaim claim;
    {
        auto settings = state.shared_settings->read();
        if (settings->referralClaimed || !settings->referralDeviceId || !settings->referralCode) return;
        claim.claimant = *settings->referralDeviceId;
        claim.own_code = *settings->referralCode;
    }
    if (links.program_dir) claim.ref = read_inviter_code(*links.program_dir);
    {
        auto totals = state.activity_totals.lock();
        if (*totals) {
            claim.keys = (*totals)->all.keys;
            claim.has_mouse = (*totals)->all.meters > 0;
        }
    }
    claim.device_hash = machine_device_hash(links.machine_id_files);

    const std::string url = referral_base(links.env) + "/api/referral/claim";
    auto reply = net::http_post_retrying_proxy(links.transport, url, referral_claim_json(claim), links.env);
    if (!reply || read_claim_reply(*reply) != ClaimReply::accepted) return;

    auto live = state.shared_settings->write();
    Settings copy = clone_settings(*live);
    copy.referralClaimed = true;
    if (!links.save(copy)) return;
    *live = std::move(copy);
    if (links.program_dir) {
        std::error_code ignored;
        std::filesystem::remove(*links.program_dir / kInviterFileName, ignored);
    }
}

}  // namespace zephlin
