#include "rewards/referral_code.h"

#include <gtest/gtest.h>

namespace zephlin {
namespace {

TEST(ReferralCode, EightCharactersOfTheAlphabet) {
    struct Case {
        std::string_view text;
        bool ok;
    };
    for (const Case& c : {Case{"23456789", true}, Case{"ABCDEFGH", true}, Case{"ZZZZZZZZ", true},
                          Case{"ABCDEFG", false}, Case{"ABCDEFGHJ", false}, Case{"abcdefgh", false},
                          Case{"ABCDEFGI", false}, Case{"ABCDEFG0", false}, Case{"ABCDEFG1", false},
                          Case{"ABCDEFGL", false}, Case{"ABCDEFGO", false}, Case{"ABCD EFG", false},
                          Case{"", false}}) {
        EXPECT_EQ(is_referral_code(c.text), c.ok) << c.text;
    }
}

}  // namespace
}  // namespace zephlin
