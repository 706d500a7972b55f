#include "commands/menu_actions.h"

#include "skins/workshop_events.h"

#include "app/app_state.h"
#include "app/autostart.h"
#include "app/pause_state.h"
#include "app/settings_store.h"
#include "app/setup.h"
#include "base/system_services.h"
#include "commands/app_menu.h"
#include "commands/dispatcher.h"
#include "commands/settings_signals.h"
#include "commands/side_windows.h"
#include "commands/tray_icon.h"
#include "desktop/desktop_placement.h"
#include "shell/shell.h"
#include "skins/presets.h"
#include "skins/skin_envelope.h"
#include "update/update_program.h"

namespace zephlin {

namespace {

constexpr std::string_view kSizeNames[] = {"large", "medium", "small", "xs"};

bool is_size_name(std::string_view name) {
    return std::find(std::begin(kSizeNames), std::end(kSizeNames), name) != std::end(kSizeNames);
}

bool is_valid_reminder_minutes(uint32_t m) { return m == 0 || m == 30 || m == 45 || m == 50 || m == 60 || m == 90; }

std::optional<Skin> verified_skin(const Settings& s, std::string_view id) {
    for (Skin& skin : verified_custom_skins(s.customSkins))
        if (skin.id == id) return std::move(skin);
    return std::nullopt;
}

// Changes the live settings under their lock, saves quietly (a failed write leaves the change
// in force), and rebuilds the menu from a copy taken under the lock.
template <class Change>
void change_and_rebuild(ProgramHandle& app, AppState& state, Change change) {
    Settings copy;
    {
        auto live = state.shared_settings->write();
        change(*live);
        save_settings_quiet(state.settings_path, *live);
        copy = clone_settings(*live);
    }
    rebuild_tray_menu(app, copy);
}

void resize_cat(ProgramHandle& app, AppState& state, std::string_view name) {
    if (!is_size_name(name)) return;  // an unknown name would be stored and undone at the next start
    auto main = app.shell().window("main");
    if (!main || !main->exists()) return;
    CatWindowSize old_size;
    {
        auto live = state.shared_settings->read();
        if (!live->scale && live->size == name) return;
        old_size = cat_window_size(*live);
    }
    app.interrupt_handover_stage();
    Settings copy;
    CatWindowSize size = size_preset_dimensions(name);
    double x = 0, y = 0;
    {
        auto live = state.shared_settings->write();
        const double f = window_scale_or_one(*main);
        if (auto position = main->outer_position()) {
            x = position->x / f;
            y = position->y / f;
        } else {
            x = live->x.value_or(0);
            y = live->y.value_or(0);
        }
        // The bottom-right corner stays where it was.
        x += old_size.width - size.width;
        y += old_size.height - size.height;
        std::tie(x, y) = clamp_to_work_area(*main, list_displays(app.shell().displays()), x, y, size.width, size.height);
        live->size = std::string(name);
        live->scale.reset();
        live->x = x;
        live->y = y;
        save_settings_quiet(state.settings_path, *live);
        copy = clone_settings(*live);
    }
    post_zoom_task(app, size.width, size.height, x, y, size.scale);
    rebuild_tray_menu(app, copy);
}

void open_in_browser(std::string url) { open_with_shell(url); }

}  // namespace

std::optional<uint64_t> parse_decimal_u64(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = uint64_t(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<uint32_t> parse_decimal_u32(std::string_view text) {
    auto value = parse_decimal_u64(text);
    if (!value || *value > UINT32_MAX) return std::nullopt;
    return uint32_t(*value);
}

void run_menu_action(ProgramHandle& app, std::string_view id) {
    auto state_ptr = app.managed_state();
    if (!state_ptr) return;
    AppState& state = *state_ptr;
    shell::Shell& shell = app.shell();

    if (id == "action:settings") {
        if (auto anchor = take_recent_tray_click(std::chrono::steady_clock::now()))
            post_show_settings_window(app, anchor);
        else
            open_settings_at_cursor(app);
    } else if (id == "action:workshop") {
        open_in_browser(workshop_page_url());
    } else if (id == "toggle:manualPause") {
        bool manual = state.pause_state.lock()->manual;
        set_pause_state(app, state, PauseMode::manual, manual ? 0 : 1);
    } else if (id == "action:resumeCat") {
        set_pause_state(app, state, PauseMode::resume, 0);
    } else if (id == "action:hideCat") {
        state.hidden_by_user.store(true);
        if (app.main_window_exists()) apply_hidden_state(app, state);
        rebuild_tray_menu(app, state.shared_settings->snapshot());
    } else if (id == "action:website") {
        open_in_browser(std::string(kWebsite));
    } else if (id == "action:callCat") {
        app.send_hide_seek(HideSeekSignal::recall);
    } else if (id == "toggle:hideSeek") {
        // The menu is rebuilt from the locked record itself: menus are made on this (main)
        // thread, so nothing waits while the lock is held.
        auto live = state.shared_settings->write();
        live->hideSeek = !live->hideSeek;
        save_settings_quiet(state.settings_path, *live);
        app.send_hide_seek(HideSeekSignal::settings_changed);
        rebuild_tray_menu(app, *live);
    } else if (id.starts_with("preset:")) {
        auto number = parse_decimal_u64(id.substr(7));
        if (!number || !is_preset_id(*number)) return;
        change_and_rebuild(app, state, [&](Settings& s) {
            s.preset = *number;
            s.activeSkin.reset();
        });
        reset_workshop_skin(app);
        shell.emit("preset", *number);
    } else if (id.starts_with("skin:")) {
        std::string_view skin_id = id.substr(5);
        std::optional<Skin> skin;
        Settings copy;
        {
            auto live = state.shared_settings->write();
            skin = verified_skin(*live, skin_id);
            if (!skin) return;
            live->activeSkin = skin->id;
            save_settings_quiet(state.settings_path, *live);
            copy = clone_settings(*live);
        }
        reset_workshop_skin(app);
        shell.emit("skin", skin_to_value(*skin));
        rebuild_tray_menu(app, copy);
    } else if (id.starts_with("size:")) {
        resize_cat(app, state, id.substr(5));
    } else if (id == "toggle:labels") {
        bool labels = false;
        Settings copy;
        {
            auto live = state.shared_settings->write();
            live->showLabels = !live->showLabels;
            labels = live->showLabels;
            save_settings_quiet(state.settings_path, *live);
            copy = clone_settings(*live);
        }
        shell.emit("labels", labels);
        rebuild_tray_menu(app, copy);
    } else if (id == "toggle:clickThrough") {
        bool through = false;
        Settings copy;
        {
            auto live = state.shared_settings->write();
            live->clickThrough = !live->clickThrough;
            through = live->clickThrough;
            save_settings_quiet(state.settings_path, *live);
            copy = clone_settings(*live);
        }
        if (auto main = shell.window("main"); main && main->exists()) main->set_ignore_cursor_events(through);
        rebuild_tray_menu(app, copy);
    } else if (id == "action:dock") {
        auto main = shell.window("main");
        if (!main || !main->exists()) return;
        app.interrupt_handover_stage();
        dock_cat_window(*main, state.shared_settings->snapshot(), list_displays(shell.displays()));
        emit_settings_changed(app);
    } else if (id == "action:checkUpdates") {
        update::start_manual_update_check(app);
    } else if (id == "toggle:autoUpdate") {
        change_and_rebuild(app, state, [](Settings& s) { s.autoUpdate = !s.autoUpdate; });
    } else if (id == "toggle:autostart") {
        // The entry on disk, not the stored choice, decides which way the toggle goes.
        const bool value = !autostart_enabled();
        set_autostart(value);
        change_and_rebuild(app, state, [value](Settings& s) { s.autostart = value; });
    } else if (id == "action:cat-name") {
        open_name_window_thread(app);
    } else if (id == "action:invite") {
        open_settings_on_invite(app);
    } else if (id == "action:stats") {
        if (auto stats = shell.window("stats"); stats && stats->exists()) {
            stats->unminimize();
            stats->show();
            stats->focus();
        } else {
            open_stats_window(app);
        }
    } else if (id == "toggle:hideFullscreen") {
        change_and_rebuild(app, state, [](Settings& s) { s.hideFullscreen = !s.hideFullscreen; });
    } else if (id.starts_with("reminder:")) {
        auto minutes = parse_decimal_u32(id.substr(9));
        change_and_rebuild(app, state, [minutes](Settings& s) {
            if (minutes && is_valid_reminder_minutes(*minutes)) s.reminderMinutes = *minutes;
        });
    } else if (id == "action:quit") {
        shell.request_exit(0);
    }
}

bool settings_action_admits(std::string_view id, const Settings& s, bool hiding_away, bool packaged) {
    static constexpr std::string_view kAlways[] = {
        "toggle:labels", "toggle:clickThrough", "toggle:hideFullscreen", "toggle:hideSeek", "action:dock",
        "action:stats",  "toggle:autostart",    "action:website",        "action:quit",     "action:resumeCat",
    };
    if (std::find(std::begin(kAlways), std::end(kAlways), id) != std::end(kAlways)) return true;
    if (id == "action:callCat") return hiding_away;
    if (id == "action:checkUpdates" || id == "toggle:autoUpdate") return !packaged;
    if (id.starts_with("preset:")) {
        auto n = parse_decimal_u64(id.substr(7));
        return n && is_preset_id(*n);
    }
    if (id.starts_with("size:")) return is_size_name(id.substr(5));
    if (id.starts_with("reminder:")) {
        auto n = parse_decimal_u32(id.substr(9));
        return n && is_valid_reminder_minutes(*n);
    }
    if (id.starts_with("skin:")) return verified_skin(s, id.substr(5)).has_value();
    return false;
}

void register_menu_action_commands(commands::Dispatcher& dispatcher, ProgramHandle& app) {
    dispatcher.register_handler("settings_action", [&app](const commands::CommandCall& call) -> commands::Answer {
        auto state = app.managed_state();
        if (call.window_label != "settings" || !state || state->shutting_down.load())
            return std::unexpected(commands::AnswerValue("forbidden"));
        const std::string id = call.args["id"].get<std::string>();
        if (id == "fish-download") {
            open_in_browser(std::string(kWebsite) + "/fish/");
            return nullptr;
        }
        bool admitted = false;
        {
            auto live = state->shared_settings->read();
            admitted = settings_action_admits(id, *live, state->hiding_away.load(), is_packaged_app());
        }
        if (!admitted) return std::unexpected(commands::AnswerValue("unavailable"));
        run_menu_action(app, id);
        return nullptr;
    });
}

}  // namespace zephlin
