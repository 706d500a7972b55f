#pragma once
// Test bases given in the environment ("ZEPHLIN_*_TEST_BASE") may replace the
// built-in service base only when they name the loopback interface.

#include <optional>
#include <string>
#include <string_view>

namespace zephlin::net {

// "http://localhost" or "http://127.0.0.1", optionally with ":" and a port
// from 1 to 65535, after one trailing "/" is removed; answers that base, or
// nullopt for anything else (another host, https, a path, an empty port).
std::optional<std::string> loopback_test_base(std::string_view text);

}  // namespace zephlin::net
