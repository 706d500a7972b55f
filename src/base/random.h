#pragma once
// Randomness from the system source, injectable for tests.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "base/clock.h"

namespace zephlin {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Fills `out` completely; answers 0, or the errno of the failure.
    virtual int fill(std::span<uint8_t> out) = 0;
};

// getrandom(2).
RandomSource& system_random();

struct RandomError {
    int code;  // the system's error code
};

// 16 random bytes as 32 lowercase hex digits.
std::expected<std::string, RandomError> random_hex_id();
std::expected<std::string, RandomError> random_hex_id(RandomSource& source);

// Four random bytes, little-endian. Never fails: when the source does, the
// sub-second part of the wall clock in nanoseconds (rounded down to 100 ns)
// stands in, or 42 when the clock reads before 1970.
uint32_t random_u32();
uint32_t random_u32(RandomSource& source, Clock& clock);

// Two lowercase hex digits: 5 -> "05", 255 -> "ff".
std::string format_hex_byte(uint8_t byte);

}  // namespace zephlin
