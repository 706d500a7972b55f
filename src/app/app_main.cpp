#include "app/app_main.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace zephlin
