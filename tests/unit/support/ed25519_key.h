#pragma once
// A fresh Ed25519 key pair made with OpenSSL at run time, for tests and
// benchmarks that sign what the program verifies. Free of GoogleTest: callers
// report a failure their own way.

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zephlin::testing {

class Ed25519Key {
public:
    Ed25519Key() {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        EVP_PKEY_CTX_free);
        EVP_PKEY* key = nullptr;
        if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_keygen(ctx.get(), &key) == 1) key_.reset(key);
        std::size_t length = public_key_.size();
        if (key_ && (EVP_PKEY_get_raw_public_key(key_.get(), public_key_.data(), &length) != 1 ||
                     length != public_key_.size()))
            key_.reset();
    }

    // False when OpenSSL could not make the key pair.
    bool valid() const { return key_ != nullptr; }
    const std::array<std::uint8_t, 32>& public_key() const { return public_key_; }
    // The raw public key as a byte string.
    std::string public_key_bytes() const { return {reinterpret_cast<const char*>(public_key_.data()), public_key_.size()}; }

    // The 64-byte signature of `message`; nothing when signing failed.
    std::optional<std::array<std::uint8_t, 64>> sign(std::string_view message) const {
        if (!key_) return std::nullopt;
        std::array<std::uint8_t, 64> signature{};
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        std::size_t length = signature.size();
        if (!md || EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(md.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                           message.size()) != 1 ||
            length != signature.size())
            return std::nullopt;
        return signature;
    }
    // The same as a byte string; empty when signing failed.
    std::string sign_bytes(std::string_view message) const {
        auto signature = sign(message);
        if (!signature) return {};
        return {reinterpret_cast<const char*>(signature->data()), signature->size()};
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
    std::array<std::uint8_t, 32> public_key_{};
};

}  // namespace zephlin::testing
