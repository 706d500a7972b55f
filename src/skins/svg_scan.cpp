#include "skins/svg_scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "skins/workshop_rules.h"

namespace zephlin {

namespace {

constexpr size_t kMaxOpenElements = 32;
constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";

constexpr std::array<std::string_view, 14> kElements = {
    "svg",  "g",    "path", "circle",         "ellipse",        "rect", "polygon",
    "polyline", "line", "defs", "linearGradient", "radialGradient", "stop", "clipPath"};

constexpr std::array<std::string_view, 41> kAttributes = {
    "id", "width", "height", "viewBox", "preserveAspectRatio", "d", "points", "x", "y", "x1", "x2", "y1", "y2", "cx",
    "cy", "r", "rx", "ry", "fx", "fy", "fill", "fill-opacity", "fill-rule", "stroke", "stroke-width",
    "stroke-opacity", "stroke-linecap", "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray",
    "stroke-dashoffset", "opacity", "transform", "gradientUnits", "gradientTransform", "clipPathUnits", "clip-path",
    "clip-rule", "offset", "stop-color", "stop-opacity"};

bool one_of(std::string_view name, const auto& table) { return std::find(table.begin(), table.end(), name) != table.end(); }

// Code points with the Unicode White_Space property.
bool is_white_space(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point at the front of valid UTF-8 and its length.
std::pair<uint32_t, size_t> front_code_point(std::string_view s) {
    auto b = static_cast<unsigned char>(s[0]);
    if (b < 0x80) return {b, 1};
    size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    uint32_t c = b & (0x7F >> n);
    for (size_t i = 1; i < n && i < s.size(); ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return {c, std::min(n, s.size())};
}

// The code point ending at the back of valid UTF-8 and its length.
std::pair<uint32_t, size_t> back_code_point(std::string_view s) {
    size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) --start;
    return {front_code_point(s.substr(start)).first, s.size() - start};
}

bool starts_with_white_space(std::string_view s) { return !s.empty() && is_white_space(front_code_point(s).first); }

std::string_view trim_start(std::string_view s) {
    while (starts_with_white_space(s)) s.remove_prefix(front_code_point(s).second);
    return s;
}

std::string_view trim_end(std::string_view s) {
    while (!s.empty()) {
        auto [c, n] = back_code_point(s);
        if (!is_white_space(c)) break;
        s.remove_suffix(n);
    }
    return s;
}

// The length of the name: up to the first white space.
size_t name_length(std::string_view tag) {
    size_t i = 0;
    while (i < tag.size()) {
        auto [c, n] = front_code_point(tag.substr(i));
        if (is_white_space(c)) break;
        i += n;
    }
    return i;
}

bool plain_value(std::string_view value, bool parentheses) {
    for (char ch : value) {
        auto c = static_cast<unsigned char>(ch);
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                  c == '.' || c == ',' || c == '+' || c == '-' || c == '%' || c == '#' || c == '_' || c == '\t' ||
                  c == '\r' || c == '\n' || (parentheses && (c == '(' || c == ')'));
        if (!ok) return false;
    }
    return true;
}

bool attribute_allowed(std::string_view name, std::string_view value) {
    if (name == "xmlns" && value == kSvgNamespace) return true;
    if (!one_of(name, kAttributes)) return false;
    if (value.starts_with("url(#") && value.ends_with(")")) {
        if (name != "fill" && name != "stroke" && name != "clip-path") return false;
        return check_workshop_file_id(value.substr(5, value.size() - 6)).has_value();
    }
    return plain_value(value, name == "transform" || name == "gradientTransform");
}

// The attributes after an element's name; false at the first fault.
bool attributes_allowed(std::string_view rest) {
    for (;;) {
        if (rest.empty()) return true;
        if (!starts_with_white_space(rest)) return false;
        rest = trim_start(rest);
        if (rest.empty()) return true;
        size_t eq = rest.find('=');
        if (eq == std::string_view::npos) return false;
        std::string_view name = trim_end(rest.substr(0, eq));
        rest = trim_start(rest.substr(eq + 1));
        if (rest.empty() || (rest[0] != '"' && rest[0] != '\'')) return false;
        size_t close = rest.find(rest[0], 1);
        if (close == std::string_view::npos) return false;
        if (!attribute_allowed(name, rest.substr(1, close - 1))) return false;
        rest.remove_prefix(close + 1);
    }
}

}  // namespace

bool is_static_svg(std::string_view svg) {
    std::vector<std::string_view> open;
    bool root_seen = false;
    std::string_view rest = svg;
    for (;;) {
        if (trim_end(trim_start(rest)).empty()) return root_seen && open.empty();
        rest = trim_start(rest);
        if (rest[0] != '<') return false;
        size_t end = rest.find('>');
        if (end == std::string_view::npos) return false;
        std::string_view tag = rest.substr(1, end - 1);
        rest.remove_prefix(end + 1);

        if (tag.starts_with('/')) {
            if (open.empty() || trim_end(tag.substr(1)) != open.back()) return false;
            open.pop_back();
            continue;
        }
        tag = trim_end(tag);
        bool self_closing = tag.ends_with('/');
        if (self_closing) tag.remove_suffix(1);
        std::string_view name = tag.substr(0, name_length(tag));
        if (open.empty()) {
            if (root_seen || name != "svg") return false;
            root_seen = true;
        }
        if (!one_of(name, kElements)) return false;
        if (!attributes_allowed(tag.substr(name.size()))) return false;
        if (self_closing) continue;
        if (open.size() >= kMaxOpenElements) return false;
        open.push_back(name);
    }
}

}  // namespace zephlin
