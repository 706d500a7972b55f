// Answers questions about other programs' windows with the real X11 layer:
//   probe_windows covered X Y [IGNORED_PID]   prints "covered" or "clear"
//   probe_windows rect WINDOW_ID              prints "L T R B", or "none"
//   probe_windows geometry WINDOW_ID          prints the outer and client rectangles and whether
//                                             the window is shown, asked at once, then one by one
//   probe_windows watch WINDOW_ID             for every line read, prints the window's geometry as
//                                             the window system keeps it between changes, then
//                                             asked afresh one by one, on one line each
//   probe_windows foreground                  for every line read, prints the foreground window
//                                             ("ID full-screen|windowed" or "none"), as the input
//                                             layer keeps it between changes
//   probe_windows click-through X Y W H       maps a window that lets every click through, prints
//                                             its id and stays until killed

#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/linux_input.h"
#include "platform/linux/linux_platform.h"

namespace {

std::string rect_text(const std::optional<zephlin::platform::Rect>& r) {
    return r ? std::to_string(r->left) + " " + std::to_string(r->top) + " " + std::to_string(r->right) + " " +
                   std::to_string(r->bottom)
             : std::string("none");
}

const char* shown_text(std::optional<bool> b) { return b ? (*b ? "shown" : "not-shown") : "unknown"; }

// The geometry asked in one go, then each part asked on its own, one line each.
void print_geometry(zephlin::platform::DesktopWindows& windows, uint64_t id) {
    auto g = windows.window_geometry(id);
    std::printf("%s / %s / %s\n", rect_text(g.outer).c_str(), rect_text(g.client).c_str(), shown_text(g.shown));
    std::printf("%s / %s / %s\n", rect_text(windows.window_rect(id)).c_str(),
                rect_text(windows.client_rect_on_screen(id)).c_str(), shown_text(windows.window_shown(id)));
}

}  // namespace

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
    if (what == "geometry" && argc == 3) {
        const uint64_t id = std::strtoull(argv[2], nullptr, 0);
        print_geometry(*windows, id);
        return 0;
    }
    if (what == "watch" && argc == 3) {
        const uint64_t id = std::strtoull(argv[2], nullptr, 0);
        char line[64];
        while (std::fgets(line, sizeof line, stdin)) {
            print_geometry(*windows, id);
            std::fflush(stdout);
        }
        return 0;
    }
    if (what == "foreground" && argc == 2) {
        linux_x11::LinuxInput input;
        char line[64];
        while (std::fgets(line, sizeof line, stdin)) {
            auto fg = input.foreground_window();
            if (!fg) std::puts("none");
            else std::printf("%llu %s\n", (unsigned long long)fg->id, fg->fullscreen_state ? "full-screen" : "windowed");
            std::fflush(stdout);
        }
        return 0;
    }
    if (what == "click-through" && argc == 6) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) return 1;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_window_t w = xcb_generate_id(c);
        const uint32_t values[] = {screen->white_pixel};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(std::atoi(argv[2])), int16_t(std::atoi(argv[3])),
                          uint16_t(std::atoi(argv[4])), uint16_t(std::atoi(argv[5])), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0, 0, nullptr);
        xcb_map_window(c, w);
        xcb_flush(c);
        std::printf("%u\n", w);
        std::fflush(stdout);
        pause();
        return 0;
    }
    std::fputs("usage: probe_windows covered X Y [IGNORED_PID] | rect WINDOW_ID | click-through X Y W H\n", stderr);
    return 2;
}
