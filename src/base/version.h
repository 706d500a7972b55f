#pragma once
#include <string_view>

namespace zephlin {
// The program's version, as written in every log line and the user agent.
inline constexpr std::string_view kVersion = ZEPHLIN_VERSION;
}  // namespace zephlin
