#pragma once
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <string>
#include <string_view>

namespace zephlin {

// Length of the valid UTF-8 sequence at the start of `s` (1 to 4), or 0 when
// `s` is empty or does not start with one.
std::size_t utf8_sequence_length(std::string_view s);

// True when all of `s` is valid UTF-8.
bool is_valid_utf8(std::string_view s);

// `s` with each maximal ill-formed subpart replaced by one U+FFFD, as lossy
// UTF-8 decoders do: "\xE0\x80" gives two, "\xF0\x9F\x90" (cut short) one.
std::string utf8_lossy(std::string_view s);

}  // namespace zephlin
