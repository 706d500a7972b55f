#include "base/random.h"

#include <cerrno>
#include <sys/random.h>

namespace zephlin {
namespace {

class SystemRandom final : public RandomSource {
public:
    int fill(std::span<uint8_t> out) override {
        std::size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += static_cast<std::size_t>(n);
        }
        return 0;
    }
};

}  // namespace

RandomSource& system_random() {
    static SystemRandom source;
    return source;
}

std::string format_hex_byte(uint8_t byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    return std::string{kHex[byte >> 4], kHex[byte & 0xF]};
}

std::expected<std::string, RandomError> random_hex_id(RandomSource& source) {
    uint8_t bytes[16];
    if (int code = source.fill(bytes); code != 0) return std::unexpected(RandomError{code});
    std::string out;
    out.reserve(32);
    for (uint8_t b : bytes) out += format_hex_byte(b);
    return out;
}

std::expected<std::string, RandomError> random_hex_id() { return random_hex_id(system_random()); }

uint32_t random_u32(RandomSource& source, Clock& clock) {
    uint8_t b[4];
    if (source.fill(b) == 0)
        return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    auto since = clock.wall_now().time_since_epoch();
    if (since.count() < 0) return 42;
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000;
    return static_cast<uint32_t>(nanos / 100 * 100);
}

uint32_t random_u32() { return random_u32(system_random(), system_clock()); }

}  // namespace zephlin
