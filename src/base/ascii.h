#pragma once
// ASCII case rules for protocol tokens, file extensions and locale names:
// only A-Z and a-z fold; other bytes (UTF-8 included) stay as they are.

#include <string>
#include <string_view>

namespace zephlin {

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
// `text` without the ASCII white space (space, tab, CR, LF, FF, VT) at either end.
std::string_view ascii_trim(std::string_view text);

}  // namespace zephlin
