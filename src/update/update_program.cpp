#include "update/update_program.h"

#include <thread>

#include "app/app_state.h"
#include "app/autostart.h"
#include "app/setup.h"
#include "app/texts.h"
#include "base/log.h"
#include "base/system_services.h"
#include "base/version.h"
#include "platform/platform.h"
#include "rewards/workshop_notifications.h"
#include "shell/app_context.h"
#include "shell/shell.h"
#include "skins/workshop_library.h"
#include "update/install.h"
#include "update/updater.h"

namespace zephlin::update {

namespace {

void log_line(std::string_view message) { append_update_log(message); }

std::optional<std::chrono::milliseconds> idle_time_of(ProgramHandle& app) {
    auto* input = app.shell().platform().input_system();
    return input ? input->idle_time() : std::nullopt;
}

std::shared_ptr<Updater> make_updater(ProgramHandle& app, std::shared_ptr<AppState> state, Clock& clock,
                                      net::HttpTransport& transport, net::EnvLookup env) {
    platform::ProgramFiles& files = platform::system_program_files();
    auto request_exit = [&app] { app.shell().request_exit(0); };
    auto install = [&files](std::string_view bytes) { return install_update(files, bytes); };
    const std::chrono::seconds look = test_seconds_or(env, state->api_base, std::chrono::seconds(15));
    const std::chrono::seconds threshold = idle_threshold(env);
    return std::make_shared<Updater>(Updater{
        .transport = transport,
        .env = env,
        .clock = clock,
        .files = files,
        .service_base = state->api_base,
        .release_key = release_key_for(env, state->api_base),
        .app_id = shell::kAppIdentifier,
        .running_version = std::string(kVersion),
        .check_running = update_check_running(),
        .slot = staged_update_slot(),
        .log = log_line,
        .auto_update = [state] { return state->shared_settings->read()->autoUpdate; },
        .ask_yes_no = [](const std::string& caption, const std::string& body) { return ask_yes_no(caption, body); },
        .show_message = [](const std::string& caption, const std::string& body) { show_message_box(caption, body); },
        .open_url = [](const std::string& url) { open_with_shell(url); },
        .request_exit = request_exit,
        .install = install,
        .start_idle_installer =
            [&app, state, &clock, look, threshold, install, request_exit] {
                start_idle_installer([&app, state, &clock, look, threshold, install, request_exit] {
                    install_when_idle(IdleInstaller{
                        .shutting_down = state->shutting_down,
                        .clock = clock,
                        .threshold = threshold,
                        .look_every = look,
                        .idle_time = [&app] { return idle_time_of(app); },
                        .slot = staged_update_slot(),
                        .install = install,
                        .log = log_line,
                        .request_exit = request_exit,
                    });
                });
            },
    });
}

}  // namespace

std::function<void()> auto_update_body(ProgramHandle& app, std::shared_ptr<AppState> state, Clock& clock,
                                       net::HttpTransport& transport, net::EnvLookup env) {
    auto updater = make_updater(app, state, clock, transport, env);
    const auto first_wait = test_seconds_or(env, state->api_base, std::chrono::seconds(45));
    return [updater, state, first_wait] { auto_update_loop(*updater, state->shutting_down, first_wait); };
}

std::function<void()> update_leftovers_body(Clock& clock) {
    return [&clock] {
        platform::ProgramFiles& files = platform::system_program_files();
        if (auto paths = program_paths(files)) remove_update_leftovers(paths->folder, files, clock);
    };
}

void start_manual_update_check(ProgramHandle& app) {
    auto state = app.managed_state();
    if (!state || is_packaged_app()) return;
    auto updater = make_updater(app, state, system_clock(), net::curl_transport(), net::process_env);
    std::thread([updater] { check_for_updates(*updater, true); }).detach();
}

void start_greeting_after_update(ProgramHandle& app) {
    std::thread([&app] {
        greet_after_update(Greeting{
            .clock = system_clock(),
            .main_window_exists =
                [&app] {
                    auto main = app.shell().window("main");
                    return main && main->exists();
                },
            .language_code = [] { return std::string(ui_texts().code); },
            .emit_updated = [&app](const std::string& payload) { app.emit("updated", payload); },
            .log = log_line,
        });
    }).detach();
}

bool install_is_read_only() {
    platform::ProgramFiles& files = platform::system_program_files();
    auto paths = program_paths(files);
    return paths && !files.folder_writable(paths->folder);
}

std::function<void()> workshop_notifications_body(ProgramHandle& app, std::shared_ptr<AppState> state, Clock& clock,
                                                  net::HttpTransport& transport) {
    WorkshopNotifications n{
        .shutting_down = state->shutting_down,
        .clock = clock,
        .transport = transport,
        // The built-in base: no test base redirects the royalties.
        .service_base = std::string(net::kServiceBase),
        .sync_folder = [state] { return state->sync_dir; },
        .account_id = []() -> std::optional<std::string> {
            auto active = read_active_workshop_state();
            if (!active || !active->account) return std::nullopt;
            return active->account->id;
        },
        .credit = [state](std::string_view day, uint32_t downloads, uint32_t likes, uint64_t now_ms) -> uint64_t {
            return state->sync_dir ? credit_royalty(*state->sync_dir, day, downloads, likes, now_ms) : 0;
        },
        .emit_report = [&app](const std::string& payload) { app.emit("raid-report", payload); },
    };
    return [n = std::move(n)] { poll_workshop_notifications(n); };
}

}  // namespace zephlin::update
