#pragma once
// Putting a verified program file in place of the running one and restarting:
// the swap beside the program, the idle installer for staged updates, the
// clean-up of what a swap leaves behind, and the greeting after an update.
//
// Swap states of the program's folder: normal -> staged file written ->
// program moved to the old name -> staged file moved to the program's name ->
// new process started. Every failure after the first move walks back as far
// as the renames allow; the next start's clean-up removes the leftovers.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "net/http_client.h"
#include "platform/program_files.h"

namespace zephlin::update {

inline constexpr std::string_view kIdleSecondsVariable = "ZEPHLIN_UPDATE_IDLE_SECONDS";
inline constexpr uint32_t kDefaultIdleSeconds = 240;
inline constexpr std::string_view kAfterUpdateFlag = "--after-update";

struct ProgramPaths {
    std::filesystem::path program;
    std::filesystem::path folder;
};

// The running program's file and folder; "no folder" when the path has none,
// else the system's error text.
std::expected<ProgramPaths, std::string> program_paths(platform::ProgramFiles& files);

// ".zephlin-update" and ".zephlin-old" with the system's program suffix.
std::filesystem::path staged_program_file(const std::filesystem::path& folder, platform::ProgramFiles& files);
std::filesystem::path old_program_file(const std::filesystem::path& folder, platform::ProgramFiles& files);

// Writes `bytes` beside the program, swaps the two files and starts the new
// program with "--after-update". On success the caller must make this process
// exit; on failure the folder is back to the running program as far as the
// renames allow.
std::expected<void, std::string> install_update(platform::ProgramFiles& files, std::string_view bytes);

// The one staged update of the process: the newest verified download of an
// automatic check, waiting for the user to be away.
struct StagedUpdate {
    std::string version;
    std::string bytes;
};

class StagedSlot {
public:
    // Replaces what is staged.
    void put(StagedUpdate update);
    // Takes what is staged, leaving the slot empty.
    std::optional<StagedUpdate> take();

private:
    std::mutex mutex_;
    std::optional<StagedUpdate> staged_;
};
StagedSlot& staged_update_slot();

// The idle threshold: the variable, trimmed, when it is a decimal number from
// 0 to 3600; else 240 s.
std::chrono::seconds idle_threshold(const net::EnvLookup& env);

struct IdleInstaller {
    const std::atomic<bool>& shutting_down;
    Clock& clock;
    std::chrono::seconds threshold{kDefaultIdleSeconds};
    std::chrono::seconds look_every{15};
    // Time since the user's last input; nothing when it cannot be read.
    std::function<std::optional<std::chrono::milliseconds>()> idle_time;
    StagedSlot& slot;
    std::function<std::expected<void, std::string>(std::string_view bytes)> install;
    std::function<void(std::string_view)> log;
    std::function<void()> request_exit;  // asks the program to end with code 0
};

// The idle installer thread's body: every look, when the user has been away
// for the threshold, installs what is staged. An idle time that cannot be read
// never counts as away. Ends at shutdown or after an install.
void install_when_idle(const IdleInstaller& installer);

// Starts the idle installer on its own thread the first time it is called in
// the process; later calls do nothing.
void start_idle_installer(std::function<void()> body);

// Deletes the old and the staged program files in `folder`, each up to 20
// times, 500 ms apart, while it is there.
void remove_update_leftovers(const std::filesystem::path& folder, platform::ProgramFiles& files, Clock& clock);

// The greeting after an update in a language (by code), {v} filled in.
std::string greeting_text(std::string_view language_code, std::string_view version);

struct Greeting {
    Clock& clock;
    std::function<bool()> main_window_exists;
    std::function<std::string()> language_code;
    std::function<void(const std::string& payload_json)> emit_updated;
    std::function<void(std::string_view)> log;
};

// Waits 5 s, then greets through the main window's "updated" event.
void greet_after_update(const Greeting& greeting);

}  // namespace zephlin::update
