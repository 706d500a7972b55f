#include "base/base64.h"
#include "base/crypto.h"

#include <gtest/gtest.h>

#include "support/ed25519_key.h"

namespace zephlin {
namespace {

TEST(Base64, EncodesWithPadding) {
    struct Case {
        std::string bytes, text;
    };
    const Case cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                          {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {std::string("\xFF\xFE\x00", 3), "//4A"},
                          {std::string("\x00", 1), "AA=="}, {"\xFB\xFF", "+/8="}};
    for (const Case& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes), c.text);
        EXPECT_EQ(base64_decode_strict(c.text).value(), c.bytes) << c.text;
    }
}

TEST(Base64, DecodingRefusesAnythingNonCanonical) {
    const char* refused[] = {
        "Zg",        // missing padding
        "Zg=",       // short padding
        "Zh==",      // leftover bits not zero
        "Zm9=",      // leftover bits not zero (two bytes)
        "Zg==Zg==",  // padding inside
        "Z===",      // too much padding
        "====",      //
        "Zm9v\n",    // white space
        "Zm 9v",     //
        "Zm9v-_==",  // URL-safe alphabet
        "Zm9v=",     // length
    };
    for (const char* text : refused) EXPECT_FALSE(base64_decode_strict(text).has_value()) << text;
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256("abc")[0], 0xba);
}

using testing::Ed25519Key;

TEST(Ed25519, AcceptsOnlyTheSignersExactMessage) {
    Ed25519Key signer, other;
    ASSERT_TRUE(signer.valid() && other.valid());
    const std::string message = "{\"format\":\"zephlin-skin-v1\"}";
    auto signed_message = signer.sign(message);
    ASSERT_TRUE(signed_message);
    auto signature = *signed_message;
    EXPECT_TRUE(ed25519_verify(signer.public_key(), message, signature));
    EXPECT_FALSE(ed25519_verify(other.public_key(), message, signature));
    EXPECT_FALSE(ed25519_verify(signer.public_key(), message + " ", signature));
    auto flipped = signature;
    flipped[10] ^= 1;
    EXPECT_FALSE(ed25519_verify(signer.public_key(), message, flipped));
    std::array<uint8_t, 64> zeros{};
    EXPECT_FALSE(ed25519_verify(signer.public_key(), message, zeros));
}

}  // namespace
}  // namespace zephlin
