#include "commands/settings_commands.h"

#include "commands/side_windows.h"

#include <cstdlib>

#include "app/app_state.h"
#include "app/autostart.h"
#include "app/setup.h"
#include "app/texts.h"
#include "base/log.h"
#include "commands/dispatcher.h"
#include "commands/settings_setter.h"
#include "commands/settings_signals.h"
#include "commands/settings_view.h"
#include "obs/obs_app.h"
#include "shell/shell.h"

namespace zephlin {

SettingsServices program_settings_services(ProgramHandle& app) {
    SettingsServices s;
    s.displays = [&app] { return list_displays(app.shell().displays()); };
    s.main_window_rect = [&app]() -> std::optional<platform::Rect> {
        auto main = app.shell().window("main");
        if (!main || !main->exists()) return std::nullopt;
        auto position = main->outer_position();
        auto size = main->outer_size();
        if (!position || !size) return std::nullopt;
        return platform::Rect{position->x, position->y, position->x + size->width, position->y + size->height};
    };
    s.fish_alive = [&app] {
        auto state = app.managed_state();
        return state && fish_heartbeat_alive(state->sync_dir, now_millis());
    };
    s.autostart_enabled = [] { return autostart_enabled(); };
    s.packaged = [] { return is_packaged_app(); };
    s.start_obs = [&app]() -> std::expected<std::shared_ptr<ObsServer>, std::error_code> {
        auto state = app.managed_state();
        if (!state) return std::unexpected(std::make_error_code(std::errc::operation_not_permitted));
        return start_obs_server(*state);
    };
    s.post_redock = [&app] { post_redock_task(app); };
    s.recall_hiding_cat = [&app] { app.send_hide_seek(HideSeekSignal::recall); };
    return s;
}

void register_settings_commands(commands::Dispatcher& dispatcher, ProgramHandle& app) {
    auto services = std::make_shared<SettingsServices>(program_settings_services(app));
    dispatcher.register_handler("settings_set", [&app, services](const commands::CommandCall& call) -> commands::Answer {
        auto state = app.managed_state();
        if (!state) return std::unexpected(commands::AnswerValue("forbidden"));
        SettingsCaller caller{call.window_label, nullptr};
        if (auto window = call.window) caller.set_title = [window](std::string title) { window->set_title(std::move(title)); };
        auto result = settings_set(app, *state, *services, caller, call.args["key"].get<std::string>(), call.args["value"]);
        if (!result) return std::unexpected(commands::AnswerValue(result.error()));
        return nullptr;
    });
    dispatcher.register_handler("settings_get", [&app, services](const commands::CommandCall& call) -> commands::Answer {
        auto state = app.managed_state();
        if (!state) return std::unexpected(commands::AnswerValue("forbidden"));
        auto view = build_settings_view(call.window_label, app, *state, *services);
        if (!view) return std::unexpected(commands::AnswerValue(view.error()));
        return commands::AnswerValue::json_text(std::move(*view));
    });
    dispatcher.register_handler("settings_fish_connected", [services](const commands::CommandCall& call) -> commands::Answer {
        auto alive = settings_fish_connected(call.window_label, *services);
        if (!alive) return std::unexpected(commands::AnswerValue(alive.error()));
        return *alive;
    });
}

void open_settings_window_for_test(ProgramHandle& app) {
    const char* flag = std::getenv(kSettingsTestOpenVariable);
    if (!flag || std::string_view(flag) != "1") return;
    show_settings_window(app, std::nullopt);
}

}  // namespace zephlin
