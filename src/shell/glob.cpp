#include "shell/glob.h"

namespace zephlin::shell {

bool GlobPattern::matches(std::string_view text) const {
    // Iterative matcher with one backtrack point: linear in practice, no recursion.
    std::string_view p = pattern_;
    size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
    while (ti < text.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == text[ti])) {
            ++pi;
            ++ti;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ti;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace zephlin::shell
