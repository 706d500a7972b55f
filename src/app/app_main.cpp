#include "app/app_main.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/data_folder.h"
#include "app/exit_sequence.h"
#include "app/setup.h"
#include "skins/workshop_events.h"
#include "app/texts.h"
#include "commands/dispatcher.h"
#include "commands/menu_actions.h"
#include "commands/tray_icon.h"
#include "base/log.h"
#include "base/panic.h"
#include "base/paths.h"
#include "net/http_client.h"
#include "platform/platform.h"
#include "shell/asset_table.h"
#include "shell/shell.h"

namespace zephlin {

namespace {

std::vector<std::string>& process_arguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

constexpr const char* kLockName = "zephlin-single-instance.lock";

bool usable_folder(const std::string& folder) {
    struct stat st {};
    return !folder.empty() && folder.front() == '/' && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string home_folder(const std::function<std::optional<std::string>(const char*)>& env) {
    if (auto home = env("HOME"); home && !home->empty()) return *home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

}  // namespace

std::optional<std::string> browser_arguments_with_autoplay(std::optional<std::string_view> current) {
    std::string value(current.value_or(""));
    if (value.find("--autoplay-policy=") != std::string::npos) return std::nullopt;
    value += ' ';
    value += kAutoplaySwitch;
    constexpr std::string_view ws = " \t\r\n\v\f";
    size_t begin = value.find_first_not_of(ws);
    size_t end = value.find_last_not_of(ws);
    return begin == std::string::npos ? std::string() : value.substr(begin, end - begin + 1);
}

bool autoplay_without_gesture(std::string_view browser_arguments) {
    // The last autoplay switch decides, as a command line would.
    size_t at = browser_arguments.rfind("--autoplay-policy=");
    if (at == std::string_view::npos) return false;
    std::string_view value = browser_arguments.substr(at + 18);
    value = value.substr(0, value.find_first_of(" \t\r\n"));
    return value == "no-user-gesture-required";
}

bool launched_after_update(std::span<const std::string> arguments) {
    for (const auto& argument : arguments)
        if (argument == "--after-update") return true;
    return false;
}

bool launched_after_update() { return launched_after_update(process_arguments()); }

void set_process_arguments(std::vector<std::string> arguments) { process_arguments() = std::move(arguments); }

std::filesystem::path instance_lock_path(const std::function<std::optional<std::string>(const char*)>& env) {
    if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && usable_folder(*runtime))
        return std::filesystem::path(*runtime) / kLockName;

    // A private folder of the user's own; never a shared temporary path.
    std::string cache;
    if (auto xdg = env("XDG_CACHE_HOME"); xdg && !xdg->empty() && xdg->front() == '/') cache = *xdg;
    else if (auto home = home_folder(env); !home.empty()) cache = home + "/.cache";
    if (cache.empty()) return {};
    std::filesystem::path folder = std::filesystem::path(cache) / "zephlin";
    std::error_code ec;
    std::filesystem::create_directories(cache, ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
    if ((st.st_mode & 0077) != 0) ::chmod(folder.c_str(), 0700);
    return folder / kLockName;
}

LockAttempt try_instance_lock(const std::filesystem::path& path) {
    if (path.empty()) return LockAttempt::unavailable;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return LockAttempt::unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockAttempt::taken;  // fd stays open on purpose
    int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? LockAttempt::held : LockAttempt::unavailable;
}

int instance_guard_tries(bool after_update) { return after_update ? 60 : 1; }

bool take_single_instance_guard(int tries, const std::function<LockAttempt()>& attempt,
                                const std::function<void(std::chrono::milliseconds)>& pause) {
    for (int i = 1; i <= tries; ++i) {
        if (attempt() != LockAttempt::held) return true;
        if (i < tries) pause(kInstanceRetryPause);
    }
    return false;
}

namespace {

constexpr size_t kConfigurationStack = 8 * 1024 * 1024;

// Builds the application configuration on a thread with an 8 MiB stack and
// waits for it; nothing else runs meanwhile.
shell::AppContext build_configuration() {
    struct Job {
        shell::AppContext context;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kConfigurationStack);
    pthread_t thread;
    auto body = +[](void* arg) -> void* {
        static_cast<Job*>(arg)->context = shell::build_app_context(embedded_assets());
        return nullptr;
    };
    int failed = pthread_create(&thread, &attr, body, &job);
    pthread_attr_destroy(&attr);
    if (failed) panic("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    return std::move(job.context);
}

}  // namespace

int app_main(int argc, char** argv, const PlatformFactory& make_platform) {
    std::vector<std::string> arguments(argv, argv + argc);
    set_process_arguments(arguments);
    bool headless = false;
    for (const auto& a : arguments) headless = headless || a == "--headless";

    // 1. Pages may play sound without a user gesture.
    const char* current = std::getenv(std::string(kBrowserArgumentsVariable).c_str());
    if (auto updated = browser_arguments_with_autoplay(current ? std::optional<std::string_view>(current) : std::nullopt))
        ::setenv(std::string(kBrowserArgumentsVariable).c_str(), updated->c_str(), 1);

    // 2. Every panic leaves one line in the update log.
    install_panic_hook();

    // 3-4. One instance per user.
    const bool after_update = launched_after_update();
    std::unique_ptr<platform::Platform> platform = make_platform(headless);
    const std::filesystem::path lock_path = instance_lock_path(net::process_env);
    bool runs = take_single_instance_guard(
        instance_guard_tries(after_update), [&] { return try_instance_lock(lock_path); },
        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
    if (!runs) {
        // No setting has been read yet: the text follows the system's language.
        if (!after_update) platform->message_box("Zephlin", std::string(native_texts().already_running));
        return 0;
    }

    // 5.
    if (after_update) append_update_log("started after update");

    // Each platform turns SIGTERM, SIGINT and SIGHUP into exit requests itself.

    // 6-7. The configuration, and the workshop commands granted to every window.
    shell::AppContext context = build_configuration();
    shell::add_workshop_grant(context.permissions);
    if (auto icon = window_icon_image()) context.default_window_icon = std::move(*icon);

    // 8. The shell with the program's hooks.
    static ProgramHandle* program = nullptr;
    shell::ShellHooks hooks;
    hooks.setup = [](shell::Shell&) { return setup_app(*program); };
    hooks.invoke = [](shell::Invocation& call) { return program->dispatcher && program->dispatcher->dispatch(call); };
    hooks.window_event = [](shell::ShellWindow& window, const platform::WindowEvent& event) {
        if (window.label() == "main" && program->main_window_events) program->main_window_events(event);
        if (event.kind == platform::WindowEventKind::FilesDropped)
            on_settings_file_drop(*program, window.label(), event.paths);
    };
    hooks.menu_event = [](const std::string& id) { run_menu_action(*program, id); };
    hooks.exit_requested = [](shell::ExitRequest& request) { on_exit_requested(*program, request); };

    // The web engine keeps its storage in the data folder (its "webview" folders).
    const std::filesystem::path web_data = resolve_data_folder();
    // Lives until the process ends; the process never unwinds it.
    auto* shell = new shell::Shell(std::move(platform), std::move(context), std::move(hooks), web_data);
    program = new ProgramHandle(*shell);

    // 9. The event loop; its end is the end of the process.
    int code = shell->run();
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace zephlin
