#pragma once
// The program's entry: the web engine's autoplay switch, the panic hook, one
// running instance per user, the application configuration, the shell with
// its hooks, and the event loop that runs until the process ends.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zephlin {

namespace platform {
class Platform;
}

// ---- Browser arguments ----

inline constexpr std::string_view kBrowserArgumentsVariable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
inline constexpr std::string_view kAutoplaySwitch = "--autoplay-policy=no-user-gesture-required";

// The new value of the browser-argument variable, or nullopt to leave it as it
// is: any "--autoplay-policy=" already there wins; otherwise the autoplay
// switch is appended with a blank and the result trimmed.
std::optional<std::string> browser_arguments_with_autoplay(std::optional<std::string_view> current);

// Whether pages may play sound without a user gesture under these arguments
// (how the rule reaches WebKitGTK, which has no command line).
bool autoplay_without_gesture(std::string_view browser_arguments);

// ---- Command line ----

// True when any argument, the program's own path included, is exactly "--after-update".
bool launched_after_update(std::span<const std::string> arguments);
// The same for this process (the arguments app_main was given).
bool launched_after_update();
void set_process_arguments(std::vector<std::string> arguments);

// ---- Single instance ----
// One running program per user: an exclusive flock on a lock file in the
// user's runtime folder, held (and never released) for the life of the process.

enum class LockAttempt {
    taken,        // the guard is ours
    unavailable,  // the lock file could not be made: run without a guard
    held,         // another instance holds it
};

// $XDG_RUNTIME_DIR/zephlin-single-instance.lock; without a usable runtime
// folder, the same name in a private folder (mode 0700) under the user's cache
// folder. Empty when neither can be found.
std::filesystem::path instance_lock_path(const std::function<std::optional<std::string>(const char*)>& env);

// One non-blocking try. On success the descriptor stays open for the life of
// the process, so the lock lasts until it ends.
LockAttempt try_instance_lock(const std::filesystem::path& path);

// 60 tries after an update (the old instance may still be ending), else 1.
int instance_guard_tries(bool after_update);
inline constexpr auto kInstanceRetryPause = std::chrono::milliseconds(250);

// Tries up to `tries` times with a pause between tries. True when the program
// may run (guard taken, or no guard possible); false when every try found the
// guard held by another instance.
bool take_single_instance_guard(int tries, const std::function<LockAttempt()>& attempt,
                                const std::function<void(std::chrono::milliseconds)>& pause);

// ---- Entry ----

// Makes the platform for this run (the fake one with --headless or without a display).
using PlatformFactory = std::function<std::unique_ptr<platform::Platform>(bool headless)>;

// Runs the program. Returns 0 only when another instance is running;
// otherwise the process ends from inside, with the code of the exit the
// leaderboard thread lets through.
int app_main(int argc, char** argv, const PlatformFactory& make_platform);

}  // namespace zephlin
