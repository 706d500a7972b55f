#include "platform/page_call.h"

namespace zephlin::platform {

namespace {

bool identifier_char(char c, bool first) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' || (!first && c >= '0' && c <= '9');
}

// Takes an identifier from the front of `text`; empty when there is none.
std::string_view take_identifier(std::string_view& text) {
    size_t n = 0;
    while (n < text.size() && identifier_char(text[n], n == 0)) ++n;
    std::string_view name = text.substr(0, n);
    text.remove_prefix(n);
    return name;
}

bool take(std::string_view& text, std::string_view expected) {
    if (!text.starts_with(expected)) return false;
    text.remove_prefix(expected.size());
    return true;
}

}  // namespace

std::optional<PageCall> parse_page_call(std::string_view script) {
    std::string_view rest = script;
    if (!take(rest, "window.")) return std::nullopt;
    std::string_view object = take_identifier(rest);
    if (object.empty() || !take(rest, "&&window.") || !take(rest, object) || !take(rest, ".")) return std::nullopt;
    std::string_view function = take_identifier(rest);
    if (function.empty() || !take(rest, "(") || !rest.ends_with(");")) return std::nullopt;
    rest.remove_suffix(2);
    return PageCall{std::string(object), std::string(function), std::string(rest)};
}

const char* const kPageCallBody =
    "var target = window[o];"
    "if (!target) return;"
    "var args;"
    "try { args = JSON.parse(a); } catch (e) { (0, eval)(s); return; }"
    "target[f].apply(target, args);";

}  // namespace zephlin::platform
