// Skin envelopes and base64. The input is read three ways: as bytes to encode and as text
// to decode (strict base64 round trips exactly); as a skin's JSON text, signed here with
// a key made at start, whose envelope opens exactly when the skin reader accepts the text
// and to the same skin; and as a stored envelope object, which is written back unchanged
// and verifies only as the verifier says.
#include <cstddef>
#include <cstdint>

#include "base/base64.h"
#include "base/json.h"
#include "fuzz_check.h"
#include "skins/skin_envelope.h"
#include "support/ed25519_key.h"

using namespace zephlin;

namespace {

const testing::Ed25519Key& signing_key() {
    static const testing::Ed25519Key key;
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FUZZ_CHECK(signing_key().valid());
    replace_skin_verification_key(base64_encode(signing_key().public_key_bytes()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);

    const std::string encoded = base64_encode(text);
    const auto decoded = base64_decode_strict(encoded);
    FUZZ_CHECK(decoded && *decoded == text);
    if (const auto raw = base64_decode_strict(text)) FUZZ_CHECK(base64_encode(*raw) == text);

    const auto direct = parse_skin(text);
    if (direct) {
        const std::string serialized = serialize_skin(*direct);
        const auto again = parse_skin(serialized);
        FUZZ_CHECK(again && *again == *direct);
        FUZZ_CHECK(serialize_skin(*again) == serialized);
    }
    const std::string signature = signing_key().sign_bytes(text);
    FUZZ_CHECK(signature.size() == 64);
    const SkinEnvelope envelope{std::string(kSkinEnvelopeFormat), encoded, base64_encode(signature)};
    const auto opened = verify_skin_envelope(envelope);
    FUZZ_CHECK(opened.has_value() == direct.has_value());
    if (opened) {
        FUZZ_CHECK(*opened == *direct);
    } else {
        FUZZ_CHECK(opened.error() == "bad skin data");
    }

    const auto json = parse_strict(text);
    if (!json) return 0;
    const auto stored = read_skin_envelope(*json, "skin");
    if (!stored) return 0;
    const auto rewritten = parse_strict(write_skin_envelope(*stored));
    FUZZ_CHECK(rewritten);
    const auto stored_again = read_skin_envelope(*rewritten, "skin");
    FUZZ_CHECK(stored_again && *stored_again == *stored);
    const auto verified = verify_skin_envelope(*stored);
    FUZZ_CHECK(verified.has_value() == skin_envelope_verifies(*stored));
    return 0;
}
