#include "desktop/hide_seek_thread.h"

#include "app/pause_state.h"
#include "app/shell_system_queries.h"
#include "base/log.h"
#include "desktop/hide_seek_commands.h"
#include "desktop/hide_seek_runtime.h"
#include "desktop/hide_seek_windows.h"
#include "shell/shell.h"

namespace zephlin {

std::function<void()> hide_seek_thread_body(AppHandle& app, shell::Shell& shell, std::shared_ptr<AppState> state,
                                            Clock& clock, RandomSource& random, const net::EnvLookup& env) {
    auto channel = state->hide_seek_tx;
    if (!channel) return nullptr;
    auto queries = std::make_shared<ShellSystemQueries>(shell);
    HideSeekLinks links{
        .state = *state,
        .clock = clock,
        .system = *queries,
        .shell = shell.platform().desktop_shell(),
        .windows = shell.platform().desktop_windows(),
        .displays = shell.displays(),
        .main_window_rect = [&shell]() -> std::optional<platform::Rect> {
            auto main = shell.window("main");
            if (!main || !main->exists()) return std::nullopt;
            auto position = main->outer_position();
            auto size = main->outer_size();
            if (!position || !size || size->width <= 0 || size->height <= 0) return std::nullopt;
            return platform::Rect{position->x, position->y, position->x + size->width, position->y + size->height};
        },
        .post = [&app, &shell, state](HideSeekUpdate update, std::shared_ptr<std::atomic<bool>> in_flight) {
            shell.post([&app, &shell, state, update = std::move(update), in_flight] {
                apply_hide_seek_update(app, shell, shell.platform().desktop_shell(), *state, update, *in_flight);
            });
            return true;
        },
        .random64 = [&random]() -> std::optional<uint64_t> {
            auto hex = random_hex_id(random);
            if (!hex || hex->size() < 16) return std::nullopt;
            return std::stoull(hex->substr(0, 16), nullptr, 16);
        },
        .log = [](const std::string& line) { append_update_log(line); },
        .refresh_music_beat = [&app] { app.refresh_music_beat_state(); },
        .notify_cat_fish = [&app] { app.notify_cat_fish_loop(); },
        .timings = HideSeekTimings::from_env(env),
    };
    return [state, queries, channel, links = std::move(links)]() mutable {
        HideSeekRuntime(std::move(links)).run(*channel);
    };
}

void register_hide_seek_page_commands(commands::Dispatcher& dispatcher, shell::Shell& shell,
                                      std::shared_ptr<AppState> state, Clock& clock) {
    register_hide_seek_commands(dispatcher, {state, clock, [&shell, state]() -> std::optional<PhysicalPoint> {
                                                 ShellSystemQueries system(shell);
                                                 return cursor_position(*state, system);
                                             }});
}

}  // namespace zephlin
