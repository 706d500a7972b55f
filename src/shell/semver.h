#pragma once
// Semantic versions: MAJOR.MINOR.PATCH, an optional pre-release after "-" and optional build
// metadata after "+".

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zephlin::shell {

struct SemVer {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::string pre_release;
    std::string build;

    static std::expected<SemVer, std::string> parse(std::string_view text);
    std::string to_string() const;
    bool operator==(const SemVer&) const = default;
};

}  // namespace zephlin::shell
