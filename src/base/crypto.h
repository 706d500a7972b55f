#pragma once
// SHA-256 and Ed25519 signature verification (OpenSSL underneath).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zephlin {

std::array<uint8_t, 32> sha256(std::string_view bytes);
// Lowercase hex of the digest, 64 characters.
std::string sha256_hex(std::string_view bytes);

// True only for a valid signature of `message` by `public_key`.
bool ed25519_verify(std::span<const uint8_t, 32> public_key, std::string_view message,
                    std::span<const uint8_t, 64> signature);

}  // namespace zephlin
