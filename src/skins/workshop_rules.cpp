#include "skins/workshop_rules.h"

#include "base/ascii.h"

namespace zephlin {

namespace {

bool is_reserved_device_name(std::string_view id) {
    for (std::string_view name : {"con", "prn", "aux", "nul"})
        if (ascii_iequals(id, name)) return true;
    if (id.size() == 4 && id[3] >= '0' && id[3] <= '9')
        return ascii_iequals(id.substr(0, 3), "com") || ascii_iequals(id.substr(0, 3), "lpt");
    return false;
}

bool is_id_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::expected<void, std::string> check_workshop_file_id(std::string_view id) {
    if (is_reserved_device_name(id) || id.empty() || id.size() > 80)
        return std::unexpected(std::string(kBadWorkshopIdMessage));
    for (char c : id)
        if (!is_id_byte(c)) return std::unexpected(std::string(kBadWorkshopIdMessage));
    return {};
}

std::expected<void, std::string> check_workshop_colour(std::string_view colour) {
    if ((colour.size() != 7 && colour.size() != 9) || colour[0] != '#')
        return std::unexpected(std::string(kBadWorkshopColourMessage));
    for (char c : colour.substr(1))
        if (!is_hex_digit(c)) return std::unexpected(std::string(kBadWorkshopColourMessage));
    return {};
}

}  // namespace zephlin
