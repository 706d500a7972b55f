#include "desktop/desktop_placement_watch.h"

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/main_window_events.h"
#include "base/clock.h"
#include "shell/shell.h"

namespace zephlin {

bool same_display_list(const std::vector<DisplayInfo>& a, const std::vector<DisplayInfo>& b) { return a == b; }

bool preferred_display_changed(const std::vector<DisplayInfo>& before, const std::vector<DisplayInfo>& after,
                               const std::optional<std::string>& preferred) {
    if (!preferred) return false;
    const DisplayInfo* was = find_display(before, *preferred);
    const DisplayInfo* now = find_display(after, *preferred);
    if (!was && !now) return false;
    if (!was || !now) return true;
    return !(*was == *now);
}

bool cat_needs_redock(const std::optional<platform::Rect>& window, const std::vector<DisplayInfo>& before,
                      const std::vector<DisplayInfo>& after, const std::optional<std::string>& preferred) {
    if (window) {
        const int64_t cx = int64_t(window->left) + window->width() / 2;
        const int64_t cy = int64_t(window->top) + window->height() / 2;
        bool on_a_display = false;
        for (const DisplayInfo& d : after)
            on_a_display = on_a_display || (cx >= d.monitor.left && cx < d.monitor.right && cy >= d.monitor.top &&
                                            cy < d.monitor.bottom);
        if (!on_a_display) return true;
    }
    return preferred_display_changed(before, after, preferred);
}

void run_display_watcher(std::vector<DisplayInfo> seen, const std::atomic<bool>& shutting_down, Clock& clock,
                         const std::function<std::vector<DisplayInfo>()>& list,
                         const std::function<void(std::vector<DisplayInfo>, std::vector<DisplayInfo>)>& changed) {
    while (!shutting_down.load()) {
        clock.sleep_for(std::chrono::seconds(1));
        if (shutting_down.load()) break;
        std::vector<DisplayInfo> now = list();
        // A list that comes back empty for a moment is no reason to move anything.
        if (now.empty() || same_display_list(now, seen)) continue;
        std::vector<DisplayInfo> before = std::exchange(seen, now);
        changed(std::move(before), std::move(now));
    }
}

void dock_main_window(shell::Shell& shell, AppState& state, const Settings& settings,
                      const std::vector<DisplayInfo>& list) {
    auto window = shell.window("main");
    if (!window || !window->exists()) return;
    auto rect = dock_rect(list, settings.preferred_display, cat_window_size(settings));
    if (!rect) return;
    state.placement_guard.lock()->program_move = PhysicalPoint{rect->left, rect->top};
    set_window_rect(*window, *rect);
}

void recheck_window_placement(shell::Shell& shell, AppHandle& app, const std::vector<DisplayInfo>& before,
                              const std::vector<DisplayInfo>& after, const DisplayChangeHooks& hooks) {
    auto state = app.managed_state();
    if (!state || state->shutting_down.load()) return;
    const Settings settings = state->shared_settings->snapshot();
    auto main = shell.window("main");
    if (main && main->exists()) {
        std::optional<platform::Rect> rect;
        auto position = main->outer_position();
        auto size = main->outer_size();
        if (position && size)
            rect = platform::Rect{position->x, position->y, saturate_i32(double(position->x) + size->width),
                                  saturate_i32(double(position->y) + size->height)};
        if (cat_needs_redock(rect, before, after, settings.preferred_display)) {
            app.interrupt_handover_stage();
            dock_main_window(shell, *state, settings, after);
        }
    }
    auto settings_window = shell.window("settings");
    if (settings_window && settings_window->exists() && hooks.replace_settings_window)
        hooks.replace_settings_window(after);
    if (hooks.settings_changed) hooks.settings_changed();
}

ZoomTask zoom_task_for(double x, double y, const CatWindowSize& before, const CatWindowSize& after,
                       double window_scale, const std::vector<DisplayInfo>& list) {
    const double nx = x + before.width - after.width, ny = y + before.height - after.height;
    auto [cx, cy] = clamp_position(nx, ny, after.width, after.height, window_scale, list);
    return {after.width, after.height, cx, cy, after.scale};
}

void apply_window_zoom(shell::Shell& shell, const ZoomTask& task) {
    auto window = shell.window("main");
    if (!window || !window->exists()) return;
    window->set_inner_size(task.width, task.height);
    window->set_outer_position(task.x, task.y);
    window->set_zoom(task.zoom);
    window->evaluate(zoom_script(task.zoom));
}

}  // namespace zephlin
