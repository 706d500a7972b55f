// What the referral service and the files beside the program hand us: the status reply, the
// claim reply, the inviter file and the machine identity. Whatever they hold, a status that
// reads carries a code and a count, an inviter code that is taken is a code, and a device hash
// is 64 lowercase hex digits.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "rewards/referral.h"
#include "rewards/referral_claim.h"
#include "rewards/referral_code.h"

using namespace zephlin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);

    if (auto status = read_referral_status(text)) {
        Settings settings = default_settings();
        settings.referralCode = "ABCD2345";
        settings.mysteryBox.referralBoxesClaimed = 7;
        settings.mysteryBox.pendingBoxes = 98;
        const InviteReward reward = apply_referral_count(settings, status->count);
        FUZZ_CHECK(settings.meritCount == status->count);
        FUZZ_CHECK(settings.mysteryBox.pendingBoxes <= kMaxPendingBoxes);
        FUZZ_CHECK(settings.mysteryBox.referralBoxesClaimed >= 7);
        FUZZ_CHECK(reward.invites == (status->count > 7 ? status->count - 7 : 0));
        // Applying the same count again rewards nothing.
        FUZZ_CHECK(!apply_referral_count(settings, status->count).any());
    }

    const ClaimReply reply = read_claim_reply(text);
    FUZZ_CHECK(reply == read_claim_reply(text));

    if (auto code = inviter_code_from_text(text)) FUZZ_CHECK(is_referral_code(*code));

    if (auto hash = device_hash_of(text)) {
        FUZZ_CHECK(hash->size() == 64);
        FUZZ_CHECK(hash->find_first_not_of("0123456789abcdef") == std::string::npos);
    }
    return 0;
}
