#pragma once
// Signs skin envelopes with an Ed25519 key pair made at run time, and makes
// the skin verifier trust it for the life of the object.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "skins/skin_envelope.h"
#include "support/ed25519_key.h"

namespace zephlin::testing {

class SkinSigner {
public:
    SkinSigner() : public_key_(base64_encode(key_.public_key_bytes())) {
        if (!key_.valid()) ADD_FAILURE() << "Ed25519 key generation failed";
        replace_skin_verification_key(public_key_);
    }
    ~SkinSigner() { replace_skin_verification_key(""); }
    SkinSigner(const SkinSigner&) = delete;
    SkinSigner& operator=(const SkinSigner&) = delete;

    const std::string& public_key() const { return public_key_; }

    // The raw 64-byte signature of `message`.
    std::string sign(std::string_view message) const {
        std::string signature = key_.sign_bytes(message);
        if (signature.empty()) {
            ADD_FAILURE() << "signing failed";
            signature.assign(64, '\0');
        }
        return signature;
    }

    SkinEnvelope envelope(std::string_view skin_json) const {
        return SkinEnvelope{"zephlin-skin-v1", base64_encode(skin_json), base64_encode(sign(skin_json))};
    }

private:
    Ed25519Key key_;
    std::string public_key_;
};

// A minimal valid skin with the given id.
inline std::string skin_json(std::string_view id, std::string_view extra = "") {
    std::string out = R"({"id":")" + std::string(id) +
                      R"(","name":"Test","pattern":"solid","fur":"#112233","stripe":"#445566","white":"#ffffff",)"
                      R"("patch":"#aabbcc","patch2":"#AaBbCc","eye":"#00ff00")";
    if (!extra.empty()) out += "," + std::string(extra);
    return out + "}";
}

}  // namespace zephlin::testing
