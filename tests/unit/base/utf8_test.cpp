#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace zephlin {
namespace {

TEST(Utf8, Validation) {
    struct Case { std::string bytes; bool valid; };
    const Case cases[] = {
        {"plain ascii", true},
        {"caf\xC3\xA9 \xE7\x8C\xAB \xF0\x9F\x90\x88", true},
        {"\xC3", false},                  // cut short
        {"\xC0\xAF", false},              // overlong "/"
        {"\xE0\x80\xAF", false},          // overlong, three bytes
        {"\xED\xA0\x80", false},          // surrogate
        {"\xF4\x90\x80\x80", false},      // above U+10FFFF
        {"\xFF", false},
        {"\x80", false},                  // lone continuation byte
        {std::string("nul\0ok", 6), true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, SequenceLengthCountsOnlyTheFirstSequence) {
    EXPECT_EQ(utf8_sequence_length(""), 0u);
    EXPECT_EQ(utf8_sequence_length("ab"), 1u);
    EXPECT_EQ(utf8_sequence_length("\xC3\xA9x"), 2u);
    EXPECT_EQ(utf8_sequence_length("\xE7\x8C\xAB\xE7"), 3u);
    EXPECT_EQ(utf8_sequence_length("\xF0\x9F\x90\x88"), 4u);
    EXPECT_EQ(utf8_sequence_length("\xF0\x9F\x90"), 0u);  // cut short
    EXPECT_EQ(utf8_sequence_length("\xC3("), 0u);
}

TEST(Utf8, LossyReplacesEachMaximalIllFormedSubpart) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"caf\xC3\xA9 \xF0\x9F\x90\x88", "caf\xC3\xA9 \xF0\x9F\x90\x88"},  // valid text unchanged
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\xE0\x80", R + R},                        // E0 allows only A0..BF next
        {"\xED\xA0\x80", R + R + R},                // surrogate: every byte on its own
        {"\xF4\x90\x80\x80", R + R + R + R},        // above U+10FFFF
        {"\xC0\xAF", R + R},                        // overlong lead
        {"\xF0\x9F\x90", R},                        // one cut-short sequence
        {"\xF0\x9F\x90x", R + "x"},
        {"\xE7\x8C\xE7\x8C\xAB", R + "\xE7\x8C\xAB"},  // a broken sequence then a whole one
        {"\xC3(", R + "("},
        {"\x80\xBF", R + R},                        // stray continuation bytes
        {"\xFF\xFE", R + R},
        {"\xF1\x80\x80\xC3\xA9", R + "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_lossy(c.in), c.out) << ::testing::PrintToString(c.in);
        EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.in)));
    }
}

}  // namespace
}  // namespace zephlin
