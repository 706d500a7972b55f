#include "base/ascii.h"

#include <gtest/gtest.h>

namespace zephlin {
namespace {

TEST(Ascii, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(ascii_lower("Content-TYPE: X_1"), "content-type: x_1");
    EXPECT_EQ(ascii_lower("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");  // "ÉTÉ": the É bytes stay
    EXPECT_TRUE(ascii_iequals("Zh-Hant", "zh-hANT"));
    EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));  // É and é differ outside ASCII
    EXPECT_FALSE(ascii_iequals("ja", "jap"));
    EXPECT_FALSE(ascii_iequals("[", "{"));  // 0x5B and 0x7B are not a case pair
}

TEST(Ascii, TrimsAsciiSpaceAtBothEnds) {
    EXPECT_EQ(ascii_trim(" \t\r\n\f\vAB CD\n"), "AB CD");
    EXPECT_EQ(ascii_trim("AB"), "AB");
    EXPECT_EQ(ascii_trim(" \n\t "), "");
    EXPECT_EQ(ascii_trim(""), "");
    EXPECT_EQ(ascii_trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // a no-break space is not ASCII
}

}  // namespace
}  // namespace zephlin
