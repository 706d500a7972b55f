#include "net/loopback_base.h"

namespace zephlin::net {

std::optional<std::string> loopback_test_base(std::string_view text) {
    if (!text.empty() && text.back() == '/') text.remove_suffix(1);
    for (std::string_view host : {std::string_view("http://localhost"), std::string_view("http://127.0.0.1")}) {
        if (text.substr(0, host.size()) != host) continue;
        std::string_view rest = text.substr(host.size());
        if (rest.empty()) return std::string(text);
        if (rest.front() != ':') return std::nullopt;
        rest.remove_prefix(1);
        if (rest.empty()) return std::nullopt;
        unsigned long port = 0;
        for (char c : rest) {
            if (c < '0' || c > '9') return std::nullopt;
            port = port * 10 + unsigned(c - '0');
            if (port > 65535) return std::nullopt;
        }
        if (port == 0) return std::nullopt;
        return std::string(text);
    }
    return std::nullopt;
}

}  // namespace zephlin::net
