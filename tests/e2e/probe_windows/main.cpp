// Answers questions about other programs' windows with the real X11 layer:
//   probe_windows covered X Y [IGNORED_PID]   prints "covered" or "clear"
//   probe_windows rect WINDOW_ID              prints "L T R B", or "none"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/linux_platform.h"

int main(int argc, char** argv) {
    using namespace zephlin::platform;
    auto windows = linux_gtk::create_x11_desktop_windows();
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "covered" && (argc == 4 || argc == 5)) {
        Point p{int32_t(std::atoi(argv[2])), int32_t(std::atoi(argv[3]))};
        uint32_t ignored = argc == 5 ? uint32_t(std::strtoul(argv[4], nullptr, 10)) : 0;
        std::puts(windows->covered_by_other_window(p, std::nullopt, ignored) ? "covered" : "clear");
        return 0;
    }
    if (what == "rect" && argc == 3) {
        auto r = windows->window_rect(std::strtoull(argv[2], nullptr, 0));
        if (!r) std::puts("none");
        else std::printf("%d %d %d %d\n", r->left, r->top, r->right, r->bottom);
        return 0;
    }
    std::fputs("usage: probe_windows covered X Y [IGNORED_PID] | rect WINDOW_ID\n", stderr);
    return 2;
}
