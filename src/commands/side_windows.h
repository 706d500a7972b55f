#pragma once
// The side windows: "settings" (placed next to the tray icon or a click point, away from the
// panel), "stats" and "name". Each is opened or brought forward on demand, at most one per
// label. Window work runs on the main thread: callers elsewhere post it and return at once.

#include <optional>
#include <string>

#include "desktop/desktop_placement.h"
#include "platform/geometry.h"
#include "shell/app_context.h"

namespace zephlin {

class ProgramHandle;

struct InnerSize {
    double width = 0;
    double height = 0;
    bool operator==(const InnerSize&) const = default;
};
// The settings window's inner size at creation (logical pixels) from the work area of the
// monitor it opens on: 40 px less than the work area, between 640 x 460 and 820 x 620.
InnerSize settings_inner_size(const DisplayInfo* monitor);

shell::WindowSpec settings_window_spec(InnerSize size);
shell::WindowSpec stats_window_spec();
shell::WindowSpec name_window_spec();

// Main thread: creates or brings forward the settings window and places it next to the anchor.
void show_settings_window(ProgramHandle& app, std::optional<platform::Rect> anchor);
// Any thread: posts show_settings_window.
void post_show_settings_window(ProgramHandle& app, std::optional<platform::Rect> anchor);
// Next to the tray icon when its place is known, else at the cursor.
void open_settings_at_cursor(ProgramHandle& app);
// The same, with the invite tab selected.
void open_settings_on_invite(ProgramHandle& app);

// Any thread: creates the stats window (the caller has checked that none exists).
void open_stats_window(ProgramHandle& app);
// Main thread: brings the name window forward or creates it.
void open_name_window(ProgramHandle& app);
// Any thread: posts open_name_window.
void open_name_window_thread(ProgramHandle& app);

// After a display choice: the cat goes to the chosen display's corner (posted).
void post_redock_task(ProgramHandle& app);
void redock_after_display_choice(ProgramHandle& app);

// After a size choice: resizes and re-zooms the cat window (posted). Logical pixels.
void post_zoom_task(ProgramHandle& app, double width, double height, double x, double y, double zoom);

}  // namespace zephlin
