#include "rewards/merit.h"

#include "net/http_client.h"

namespace zephlin {

namespace {
constexpr uint32_t kMilestones[] = {1, 5, 30, 200};
}

uint8_t merit_tier(uint32_t merit_count) {
    uint8_t tier = 0;
    for (uint32_t milestone : kMilestones)
        if (merit_count >= milestone) ++tier;
    return tier;
}

std::optional<uint32_t> next_merit_milestone(uint32_t merit_count) {
    for (uint32_t milestone : kMilestones)
        if (milestone > merit_count) return milestone;
    return std::nullopt;
}

std::optional<std::string> invite_link(const std::optional<std::string>& referral_code) {
    if (!referral_code) return std::nullopt;
    return std::string(net::kServiceBase) + "/?ref=" + *referral_code;
}

}  // namespace zephlin
