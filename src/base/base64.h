#pragma once
// Base64 with the standard alphabet and padding. Decoding is strict: the text
// must be exactly what base64_encode would write for some bytes (no white
// space, canonical "=" padding, unused low bits zero).

#include <expected>
#include <string>
#include <string_view>

namespace zephlin {

struct Base64Error {
    std::string message;
};

std::string base64_encode(std::string_view bytes);
std::expected<std::string, Base64Error> base64_decode_strict(std::string_view text);

}  // namespace zephlin
