#pragma once
// The two rules everything the workshop stores shares: ids become file names
// and references, so they are short, plain and never a reserved device name;
// colours are "#RRGGBB" or "#RRGGBBAA". Their messages are fixed texts, the
// same in every UI language.

#include <expected>
#include <string>
#include <string_view>

namespace zephlin {

inline constexpr std::string_view kBadWorkshopIdMessage = "无效的创意工坊文件 ID";
inline constexpr std::string_view kBadWorkshopColourMessage = "颜色必须为 #RRGGBB 或 #RRGGBBAA";

// 1 to 80 bytes of ASCII letters, digits, "_" and "-", and not con, prn, aux,
// nul, com0-com9 or lpt0-lpt9 in any letter case.
std::expected<void, std::string> check_workshop_file_id(std::string_view id);
// "#" and 6 or 8 hexadecimal digits in either case.
std::expected<void, std::string> check_workshop_colour(std::string_view colour);

}  // namespace zephlin
