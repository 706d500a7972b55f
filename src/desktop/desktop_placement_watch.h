#pragma once
// Following the displays: the watcher thread that compares the display list
// once a second, the main-thread task that re-docks the cat window when its
// display went away or changed, and the task that applies a new cat size with
// its page zoom.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop_placement.h"

namespace zephlin {

class AppHandle;
class Clock;
struct AppState;
namespace shell {
class Shell;
}

// Same length and every entry the same display state at the same place.
bool same_display_list(const std::vector<DisplayInfo>& a, const std::vector<DisplayInfo>& b);

// Whether the display that the preferred id picks differs between the lists.
bool preferred_display_changed(const std::vector<DisplayInfo>& before, const std::vector<DisplayInfo>& after,
                               const std::optional<std::string>& preferred);

// Whether a display change must re-dock the cat window: its centre lies on no
// monitor of the new list, or (position unknown or on a monitor) the preferred
// display changed.
bool cat_needs_redock(const std::optional<platform::Rect>& window, const std::vector<DisplayInfo>& before,
                      const std::vector<DisplayInfo>& after, const std::optional<std::string>& preferred);

// Hooks of the display-change task that belong to the settings window.
struct DisplayChangeHooks {
    // Re-places an open settings window beside its anchor on the new list.
    std::function<void(const std::vector<DisplayInfo>&)> replace_settings_window;
    // Tells an open settings page that the display list changed.
    std::function<void()> settings_changed;
};

// Once a second until shutdown: lists the displays; an empty list is dropped,
// an unchanged one ignored; a change is handed to `changed` (previous, new).
void run_display_watcher(std::vector<DisplayInfo> seen, const std::atomic<bool>& shutting_down, Clock& clock,
                         const std::function<std::vector<DisplayInfo>()>& list,
                         const std::function<void(std::vector<DisplayInfo>, std::vector<DisplayInfo>)>& changed);

// Docks the window "main" and marks the move as the program's own.
void dock_main_window(shell::Shell& shell, AppState& state, const Settings& settings,
                      const std::vector<DisplayInfo>& list);

// The display-change task (main thread).
void recheck_window_placement(shell::Shell& shell, AppHandle& app, const std::vector<DisplayInfo>& before,
                              const std::vector<DisplayInfo>& after, const DisplayChangeHooks& hooks);

// A new cat size: the window keeps its bottom right corner, then the position
// is clamped into the work area under it. Logical pixels.
struct ZoomTask {
    double width = 0;
    double height = 0;
    double x = 0;
    double y = 0;
    double zoom = 1;
};
ZoomTask zoom_task_for(double x, double y, const CatWindowSize& before, const CatWindowSize& after,
                       double window_scale, const std::vector<DisplayInfo>& list);
// Main thread: sizes, moves and zooms the window "main" and tells its page the zoom.
void apply_window_zoom(shell::Shell& shell, const ZoomTask& task);

}  // namespace zephlin
