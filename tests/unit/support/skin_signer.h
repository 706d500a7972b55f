#pragma once
// Signs skin envelopes with an Ed25519 key pair made at run time, and makes
// the skin verifier trust it for the life of the object.

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "base/base64.h"
#include "skins/skin_envelope.h"

namespace zephlin::testing {

class SkinSigner {
public:
    SkinSigner() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY* key = nullptr;
        if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) <= 0 || EVP_PKEY_keygen(ctx, &key) <= 0)
            ADD_FAILURE() << "Ed25519 key generation failed";
        EVP_PKEY_CTX_free(ctx);
        key_.reset(key);
        std::array<unsigned char, 32> pub{};
        size_t len = pub.size();
        EVP_PKEY_get_raw_public_key(key_.get(), pub.data(), &len);
        public_key_ = base64_encode(std::string_view(reinterpret_cast<const char*>(pub.data()), len));
        replace_skin_verification_key(public_key_);
    }
    ~SkinSigner() { replace_skin_verification_key(""); }
    SkinSigner(const SkinSigner&) = delete;
    SkinSigner& operator=(const SkinSigner&) = delete;

    const std::string& public_key() const { return public_key_; }

    // The raw 64-byte signature of `message`.
    std::string sign(std::string_view message) const {
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        std::string signature(64, '\0');
        size_t len = signature.size();
        if (EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key_.get()) <= 0 ||
            EVP_DigestSign(md, reinterpret_cast<unsigned char*>(signature.data()), &len,
                           reinterpret_cast<const unsigned char*>(message.data()), message.size()) <= 0)
            ADD_FAILURE() << "signing failed";
        EVP_MD_CTX_free(md);
        return signature;
    }

    SkinEnvelope envelope(std::string_view skin_json) const {
        return SkinEnvelope{"zephlin-skin-v1", base64_encode(skin_json), base64_encode(sign(skin_json))};
    }

private:
    struct KeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, KeyFree> key_;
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
