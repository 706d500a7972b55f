#pragma once
// What the number of invited friends turns into: the tier of the cat's aura,
// the next count that unlocks something, and the invite link to share.

#include <cstdint>
#include <optional>
#include <string>

namespace zephlin {

// 0 invites: 0; 1-4: 1; 5-29: 2; 30-199: 3; 200 and more: 4.
uint8_t merit_tier(uint32_t merit_count);

// The first of 1, 5, 30 and 200 above the count; none from 200 on.
std::optional<uint32_t> next_merit_milestone(uint32_t merit_count);

// The service's page with "/?ref=" and the code; none without a code. Always
// the built-in service, also while a test base replaces it for requests.
std::optional<std::string> invite_link(const std::optional<std::string>& referral_code);

}  // namespace zephlin
