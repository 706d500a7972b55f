#include "desktop/hide_seek_windows.h"

#include "app/pause_state.h"
#include "base/json.h"
#include "base/log.h"
#include "rewards/referral.h"
#include "shell/shell.h"

namespace zephlin {

namespace {

// The folder cat stands directly above another program's window, a place no window manager
// keeps for a managed window (some turn "above this one" into a plain raise): the program
// keeps it there itself. The trail stays managed, in the layer over the desktop.
bool stacked_by_program(std::string_view label) { return label == kHideFolderLabel; }

}  // namespace

shell::WindowSpec hide_window_spec(std::string_view label) {
    shell::WindowSpec spec;
    spec.label = std::string(label);
    spec.page = std::string(label) + ".html";
    spec.title = "Zephlin";
    spec.width = 128;
    spec.height = 128;
    spec.resizable = false;
    spec.maximizable = false;
    spec.minimizable = false;
    spec.focus_on_create = false;
    spec.focusable = false;
    spec.transparent = true;
    spec.visible = false;
    spec.decorations = false;
    spec.always_on_top = false;  // stacked by show_hide_window
    spec.unmanaged = stacked_by_program(label);
    spec.skip_taskbar = true;
    spec.shadow = false;
    spec.file_drops = false;
    return spec;
}

void show_hide_window(shell::Shell& shell, platform::DesktopShell& desktop, std::string_view label,
                      const std::optional<OverlaySpec>& spec, bool script_needed) {
    auto window = shell.window(label);
    if (window && !window->exists()) window = nullptr;
    if (!spec) {
        if (!window) return;
        window->hide();
        if (auto handle = window->native_handle(); handle && stacked_by_program(label)) desktop.stop_keeping(*handle);
        if (label == kHideFolderLabel) window->evaluate(std::string(kStopFolderCatScript));
        return;
    }
    if (!window) {
        auto created = shell.create_window(hide_window_spec(label));
        if (!created) return;
        window = *created;
        // The trail never takes a click: it falls through to the desktop below.
        if (label == kHidePrintsLabel) window->set_ignore_cursor_events(true);
        // Queued until the page is ready; its ready call makes the runtime send it again too.
        window->evaluate(spec->script);
    } else if (script_needed) {
        window->evaluate(spec->script);
    }

    const bool kept = stacked_by_program(label);
    if (!spec->topmost && !desktop.window_exists(spec->anchor)) {
        window->hide();
        if (auto handle = window->native_handle(); handle && kept) desktop.stop_keeping(*handle);
        return;
    }
    const platform::WindowState before = window->state();
    if (!kept && spec->topmost != before.always_on_top) window->set_always_on_top(spec->topmost);
    const platform::Rect now{before.outer_position.x, before.outer_position.y,
                             before.outer_position.x + before.outer_size.width,
                             before.outer_position.y + before.outer_size.height};
    if (now != spec->rect) window->set_outer_rect(spec->rect);
    if (!before.visible) window->show();
    auto handle = window->native_handle();
    if (!handle) return;
    // Directly above the anchor: a file window laid over the folder's window hides the cat too.
    if (kept)
        desktop.keep_stacked(*handle, spec->topmost ? 0 : spec->anchor);
    else if (!spec->topmost)
        desktop.stack_above_desktop(*handle, spec->anchor);
}

void close_hide_windows(shell::Shell& shell, platform::DesktopShell& desktop) {
    show_hide_window(shell, desktop, kHidePrintsLabel, std::nullopt, false);
    show_hide_window(shell, desktop, kHideFolderLabel, std::nullopt, false);
}

void emit_hide_seek(AppHandle& app, bool away, bool flash) {
    app.emit("hide-seek", Json::array({away, flash}).dump());
}

void apply_hide_seek_update(AppHandle& app, shell::Shell& shell, platform::DesktopShell& desktop, AppState& state,
                            const HideSeekUpdate& update, std::atomic<bool>& in_flight) {
    const bool hidden = cat_hidden(state);
    if (state.hiding_away.load() != update.away) {
        // Overtaken by a newer pass: show nothing until that one arrives.
        close_hide_windows(shell, desktop);
    } else {
        if (hidden) {
            close_hide_windows(shell, desktop);
        } else {
            show_hide_window(shell, desktop, kHidePrintsLabel, update.prints, update.prints_script_needed);
            show_hide_window(shell, desktop, kHideFolderLabel, update.folder, update.folder_script_needed);
        }
        const bool carried_away = update.reason == EndReason::carried_away;
        if (update.away_changed && app.main_window_exists()) {
            if (update.away) app.interrupt_handover_stage();
            emit_hide_seek(app, update.away, carried_away);
        }
        if (update.away_changed) {
            if (carried_away && !hidden)
                state.referral_runtime.lock()->found_day = referral_today(net::process_env, local_day_number());
            app.rebuild_tray_menu(state.shared_settings->snapshot());
        }
    }
    in_flight.store(false);
}

}  // namespace zephlin
