#include "base/crypto.h"

#include <memory>

#include <openssl/evp.h>

#include "base/panic.h"
#include "base/random.h"

namespace zephlin {

std::array<uint8_t, 32> sha256(std::string_view bytes) {
    std::array<uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size())
        panic("SHA-256 is unavailable");
    return digest;
}

std::string sha256_hex(std::string_view bytes) {
    std::string out;
    out.reserve(64);
    for (uint8_t b : sha256(bytes)) out += format_hex_byte(b);
    return out;
}

bool ed25519_verify(std::span<const uint8_t, 32> public_key, std::string_view message,
                    std::span<const uint8_t, 64> signature) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()),
        EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace zephlin
