#pragma once
// The shape of a referral code: 8 characters of an alphabet without the
// look-alikes 0, 1, I, L and O.

#include <string_view>

namespace zephlin {

inline constexpr std::string_view kReferralAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
inline constexpr std::size_t kReferralCodeLength = 8;

// Exactly 8 bytes, each from the alphabet (no case folding).
bool is_referral_code(std::string_view text);

}  // namespace zephlin
