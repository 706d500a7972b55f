#include "rewards/referral_code.h"

#include <algorithm>

namespace zephlin {

bool is_referral_code(std::string_view text) {
    return text.size() == kReferralCodeLength && std::all_of(text.begin(), text.end(), [](char c) {
               return kReferralAlphabet.find(c) != std::string_view::npos;
           });
}

}  // namespace zephlin
