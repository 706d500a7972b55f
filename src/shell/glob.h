#pragma once
// Glob patterns for window labels: "*" matches any run of characters, "?" one character,
// everything else itself.

#include <string>
#include <string_view>

namespace zephlin::shell {

class GlobPattern {
public:
    explicit GlobPattern(std::string pattern) : pattern_(std::move(pattern)) {}
    bool matches(std::string_view text) const;
    const std::string& text() const { return pattern_; }
    bool operator==(const GlobPattern&) const = default;

private:
    std::string pattern_;
};

}  // namespace zephlin::shell
