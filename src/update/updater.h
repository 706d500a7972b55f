#pragma once
// The update check: fetch the signed feed, verify it, download the program
// file and verify its size, digest and kind. A manual check asks the user and
// installs at once; the automatic one stages the file for the idle installer.
//
// Only one check runs at a time in the process; a check that finds another
// running returns at once and does nothing.

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "net/http_client.h"
#include "platform/program_files.h"
#include "update/feed.h"
#include "update/install.h"

namespace zephlin::update {

// Shortens the automatic loop's first wait and the idle installer's look, for
// tests against a loopback service base.
inline constexpr std::string_view kTestSecondsVariable = "ZEPHLIN_UPDATE_TEST_SECONDS";
// A release key of a test, in place of the built-in one, for a loopback service base only.
inline constexpr std::string_view kTestKeyVariable = "ZEPHLIN_UPDATE_TEST_KEY";

struct Updater {
    net::HttpTransport& transport;
    net::EnvLookup env;
    Clock& clock;
    platform::ProgramFiles& files;
    std::string service_base;
    std::string release_key = std::string(kReleaseKey);
    std::string_view app_id;
    std::string running_version;
    std::atomic<bool>& check_running;
    StagedSlot& slot;
    std::function<void(std::string_view)> log;
    // A copy of the "autoUpdate" setting.
    std::function<bool()> auto_update;
    // Manual checks: the dialogs, the download page, the program's exit.
    std::function<bool(const std::string& caption, const std::string& body)> ask_yes_no;
    std::function<void(const std::string& caption, const std::string& body)> show_message;
    std::function<void(const std::string& url)> open_url;
    std::function<void()> request_exit;
    std::function<std::expected<void, std::string>(std::string_view bytes)> install;
    // After staging: starts the idle installer (only the first time).
    std::function<void()> start_idle_installer;
};

struct CheckOutcome {
    enum class Kind { skipped, failed, nothing, downloaded };
    Kind kind = Kind::skipped;
    std::string text;     // failed: the error
    std::string version;  // downloaded: the release version
    std::string bytes;    // downloaded: the verified program file
};

// The check alone: feed, verification, download (no dialogs, no staging).
CheckOutcome run_check(const Updater& updater, bool manual);

// A whole check with its log lines and, for a manual one, its dialogs.
CheckOutcome check_for_updates(const Updater& updater, bool manual);

// The automatic loop: the first check after `first_wait`, then every 4 hours,
// while the program is not shutting down.
void auto_update_loop(const Updater& updater, const std::atomic<bool>& shutting_down,
                      std::chrono::seconds first_wait);

// The first wait of the automatic loop and the idle installer's look: 45 s and
// 15 s, or the test variable's 0..45 s when the service base is a loopback test base.
std::chrono::seconds test_seconds_or(const net::EnvLookup& env, std::string_view service_base,
                                     std::chrono::seconds fallback);

// The release key: the built-in one, or the test key when the service base is a loopback test base.
std::string release_key_for(const net::EnvLookup& env, std::string_view service_base);

std::atomic<bool>& update_check_running();

}  // namespace zephlin::update
