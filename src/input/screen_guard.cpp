#include "input/screen_guard.h"

#include <array>
#include <cstdlib>

#include "base/ascii.h"
#include "desktop/desktop_placement.h"

namespace zephlin {

namespace {

constexpr std::array<std::string_view, 25> kGames = {
    "valorant-win64-shipping.exe", "deltaforceclient-win64-shipping.exe", "league of legends.exe",
    "cs2.exe", "csgo.exe", "r5apex.exe", "tslgame.exe", "overwatch.exe", "fortniteclient-win64-shipping.exe",
    "genshinimpact.exe", "yuanshen.exe", "starrail.exe", "narakabladepoint.exe", "crossfire.exe", "dnf.exe",
    "bf2042.exe", "cod.exe", "rainbowsix.exe", "eldenring.exe", "blackmythwukong-win64-shipping.exe",
    "wuthering waves.exe", "zenlesszonezero.exe", "dota2.exe", "pubg.exe", "lostark.exe",
};

// The monitor nearest a rectangle's centre, as an index; none for an empty list.
std::optional<std::size_t> monitor_of(const platform::Rect& rect, const std::vector<platform::Monitor>& monitors) {
    int32_t cx = rect.left + rect.width() / 2;
    int32_t cy = rect.top + rect.height() / 2;
    std::optional<std::size_t> best;
    uint64_t best_distance = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        uint64_t d = point_rect_distance_sq(monitors[i].monitor, cx, cy);
        if (!best || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

bool near(int32_t a, int32_t b) { return std::llabs(int64_t(a) - int64_t(b)) <= kFullscreenEdgeTolerance; }

// What the foreground window alone rules out.
bool could_cover(const platform::ForegroundWindow& fg) {
    return fg.id != 0 && !fg.own_process && !fg.shell && !fg.minimized && fg.rect;
}

}  // namespace

bool covers_cat_monitor(const platform::ForegroundWindow& fg, const std::optional<platform::Rect>& cat_rect,
                        const std::vector<platform::Monitor>& monitors) {
    if (!could_cover(fg) || !cat_rect) return false;
    auto fg_monitor = monitor_of(*fg.rect, monitors);
    auto cat_monitor = monitor_of(*cat_rect, monitors);
    if (!fg_monitor || fg_monitor != cat_monitor) return false;
    if (fg.maximized_with_caption) return false;
    const platform::Rect& m = monitors[*fg_monitor].monitor;
    const platform::Rect& r = *fg.rect;
    return near(r.left, m.left) && near(r.top, m.top) && near(r.right, m.right) && near(r.bottom, m.bottom);
}

bool foreground_covers_monitor(platform::InputSystem* input, platform::WindowId cat_window,
                               const platform::Displays& displays) {
    if (!input || cat_window == 0) return false;
    auto fg = input->foreground_window();
    if (!fg || !could_cover(*fg)) return false;
    auto cat_rect = input->window_rect(cat_window);
    if (!cat_rect) return false;
    return covers_cat_monitor(*fg, cat_rect, displays.monitors());
}

std::span<const std::string_view> game_executables() { return kGames; }

bool is_game_executable(std::string_view base_name) {
    for (std::string_view game : kGames)
        if (ascii_iequals(base_name, game)) return true;
    return false;
}

std::string_view executable_base_name(std::string_view path) {
    auto end = path.find('\0');
    if (end != std::string_view::npos) path = path.substr(0, end);
    auto slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

uint8_t game_verdict(platform::InputSystem* input) {
    if (!input) return 2;
    auto names = input->process_names();
    if (!names) return 2;
    for (const std::string& name : *names)
        if (is_game_executable(name)) return 1;
    return 0;
}

void run_game_guard(AppState& state, platform::InputSystem* input, Clock& clock,
                    const std::function<void(uint8_t)>& report) {
    while (!state.shutting_down.load()) {
        bool escort = state.shared_settings->read()->auto_game_escort;
        if (escort) report(game_verdict(input));
        clock.sleep_for(kGameGuardPeriod);
    }
}

}  // namespace zephlin
