#include "commands/side_windows.h"

#include <algorithm>
#include <future>
#include <memory>

#include "app/app_state.h"
#include "app/setup.h"
#include "app/texts.h"
#include "base/json.h"
#include "base/log.h"
#include "commands/settings_signals.h"
#include "commands/tray_icon.h"
#include "desktop/settings_window_placement.h"
#include "shell/shell.h"

namespace zephlin {

namespace {

double clamp_size(double v, double lo, double hi) { return std::max(std::min(v, hi), lo); }

std::string stats_title() {
    std::string title(ui_texts().stats_menu);
    const std::string ellipsis = "\xE2\x80\xA6";
    while (title.ends_with(ellipsis)) title.erase(title.size() - ellipsis.size());
    return title;
}

// The monitor under the cursor, else the primary one, else the first.
const DisplayInfo* monitor_for_new_window(const std::vector<DisplayInfo>& list, std::optional<platform::Point> cursor) {
    if (cursor)
        for (const DisplayInfo& d : list)
            if (point_rect_distance_sq(d.monitor, cursor->x, cursor->y) == 0) return &d;
    return find_display(list, std::nullopt);
}

void bring_forward(shell::ShellWindow& window) {
    window.unminimize();
    window.show();
    window.focus();
}

}  // namespace

InnerSize settings_inner_size(const DisplayInfo* monitor) {
    if (!monitor) return {820, 620};
    const double scale = double(monitor->dpi) / 96.0;
    return {clamp_size(monitor->work.width() / scale - 40, 640, 820),
            clamp_size(monitor->work.height() / scale - 40, 460, 620)};
}

shell::WindowSpec settings_window_spec(InnerSize size) {
    shell::WindowSpec spec;
    spec.label = "settings";
    spec.page = "settings.html";
    spec.title = "Zephlin \xC2\xB7 " + std::string(settings_title_text(ui_texts().code));
    spec.width = size.width;
    spec.height = size.height;
    spec.min_width = 640;
    spec.min_height = 460;
    spec.minimizable = false;
    spec.maximizable = false;
    spec.always_on_top = true;
    spec.skip_taskbar = true;
    spec.dark_title_bar = true;
    spec.visible = false;
    spec.focus_on_create = false;
    // The page's frame (settings.css: sidebar, its edge, the main area) while the page loads.
    spec.backdrop = {{174, 0x281e18}, {1, 0x3d2e25}, {0, 0x1f1713}};
    return spec;
}

shell::WindowSpec stats_window_spec() {
    shell::WindowSpec spec;
    spec.label = "stats";
    spec.page = "stats.html";
    spec.title = stats_title();
    spec.width = 440;
    spec.height = 460;
    spec.min_width = 360;
    spec.min_height = 380;
    spec.maximizable = false;
    spec.centered = true;
    return spec;
}

shell::WindowSpec name_window_spec() {
    shell::WindowSpec spec;
    spec.label = "name";
    spec.page = "name.html";
    spec.title = "Zephlin";
    spec.width = 400;
    spec.height = 340;
    spec.min_width = 360;
    spec.min_height = 320;
    spec.maximizable = false;
    spec.centered = true;
    return spec;
}

void show_settings_window(ProgramHandle& app, std::optional<platform::Rect> anchor) {
    auto state = app.managed_state();
    if (state && state->shutting_down.load()) return;
    shell::Shell& shell = app.shell();
    const std::vector<DisplayInfo> displays = list_displays(shell.displays());
    {
        // Held while the window is placed, so the display watcher never re-places it half-way.
        auto slot = settings_window_anchor().lock();
        *slot = anchor;
        const std::optional<platform::Rect> rect = settings_window_rect(displays, anchor);

        auto window = shell.window("settings");
        if (!window || !window->exists()) {
            const DisplayInfo* monitor = monitor_for_new_window(displays, shell.displays().cursor_position());
            auto created = shell.create_window(settings_window_spec(settings_inner_size(monitor)));
            if (!created) {
                append_update_log("could not open settings: " + created.error());
                return;
            }
            window = *created;
        }
        if (rect) set_window_rect(*window, *rect);
        window->show();
        window->focus();
    }
    emit_settings_changed(app);
}

void post_show_settings_window(ProgramHandle& app, std::optional<platform::Rect> anchor) {
    app.shell().post([&app, anchor] { show_settings_window(app, anchor); });
}

void open_settings_at_cursor(ProgramHandle& app) {
    shell::Shell& shell = app.shell();
    std::optional<platform::Point> cursor = shell.displays().cursor_position();
    std::optional<platform::Rect> anchor;
    if (cursor) {
        // Next to the tray icon when its host tells where it sits (a StatusNotifier host does
        // not), else at the cursor.
        std::optional<platform::Rect> icon;
        auto query = [&shell] {
            const platform::TrayIcon* tray = shell.tray(kMainTrayId);
            return tray ? tray->rect() : std::nullopt;
        };
        if (shell.on_main_thread()) {
            icon = query();
        } else {
            auto asked = std::make_shared<std::promise<std::optional<platform::Rect>>>();
            auto answer = asked->get_future();
            shell.post([asked, query] { asked->set_value(query()); });
            // A main loop that has ended drops the question unanswered: the cursor stands in.
            try {
                if (answer.wait_for(std::chrono::seconds(2)) == std::future_status::ready) icon = answer.get();
            } catch (const std::future_error&) {
            }
        }
        anchor = anchor_rect_at_point(icon, cursor->x, cursor->y);
    }
    post_show_settings_window(app, anchor);
}

void open_settings_on_invite(ProgramHandle& app) {
    open_invite_request().store(true);
    open_settings_at_cursor(app);
}

void open_stats_window(ProgramHandle& app) {
    shell::Shell& shell = app.shell();
    shell.post([&shell] {
        if (auto existing = shell.window("stats"); existing && existing->exists()) return;
        (void)shell.create_window(stats_window_spec());  // a failure is dropped
    });
}

void open_name_window(ProgramHandle& app) {
    shell::Shell& shell = app.shell();
    if (auto window = shell.window("name"); window && window->exists()) {
        bring_forward(*window);
        return;
    }
    if (auto created = shell.create_window(name_window_spec()); !created)
        append_update_log("could not open naming window: " + created.error());
}

void open_name_window_thread(ProgramHandle& app) {
    app.shell().post([&app] { open_name_window(app); });
}

void redock_after_display_choice(ProgramHandle& app) {
    auto state = app.managed_state();
    if (!state || state->shutting_down.load()) return;
    const Settings copy = state->shared_settings->snapshot();
    if (auto main = app.shell().window("main"); main && main->exists()) {
        app.interrupt_handover_stage();
        dock_cat_window(*main, copy, list_displays(app.shell().displays()));
    }
    emit_settings_changed(app);
}

void post_redock_task(ProgramHandle& app) {
    app.shell().post([&app] { redock_after_display_choice(app); });
}

void post_zoom_task(ProgramHandle& app, double width, double height, double x, double y, double zoom) {
    app.shell().post([&app, width, height, x, y, zoom] {
        auto main = app.shell().window("main");
        if (!main || !main->exists()) return;
        main->set_inner_size(width, height);
        main->set_outer_position(x, y);
        main->set_zoom(zoom);
        main->evaluate("if (window.__zephlinMood) window.__zephlinMood.zoom = " + format_double(zoom) + ";");
    });
}

}  // namespace zephlin
