#pragma once
// The hide-and-seek runtime: the thread that decides when the cat leaves its window to hide
// behind a desktop folder (after an hour of the user's absence) or to peek at the fish tank
// (after 15 minutes, while the fish-tank program runs), follows the presses on the folder cat,
// brings the cat back (after two hours of the user's activity, or when the folder is gone, a
// pause, the setting switched off, or the user carrying it home), keeps the AppState flags
// hiding_away and tank_peeking, and posts what the two overlay windows must show.
//
// Test variables (whole seconds, 1..86400; others are ignored): ZEPHLIN_HIDE_TEST_SECONDS
// (hide after), ZEPHLIN_RETURN_TEST_SECONDS (come back after), ZEPHLIN_TANK_PEEK_IDLE_SECS.
//
// Locks: the Settings lock, fish_contact and placement_guard are taken one at a time, briefly.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "base/channel.h"
#include "base/clock.h"
#include "desktop/hide_seek.h"
#include "net/http_client.h"
#include "platform/desktop_shell.h"
#include "platform/desktop_windows.h"
#include "platform/displays.h"

namespace zephlin {

using Duration = std::chrono::steady_clock::duration;

// The test variable's whole seconds when it parses and lies within 1..86400, else `fallback`.
std::chrono::seconds env_seconds(const net::EnvLookup& env, const char* name, std::chrono::seconds fallback);

struct HideSeekTimings {
    Duration hide_after = std::chrono::seconds(3600);
    Duration return_after = std::chrono::seconds(7200);
    Duration tank_peek_idle = std::chrono::seconds(900);
    static HideSeekTimings from_env(const net::EnvLookup& env);
};

// What the runtime needs of the program around it.
struct HideSeekLinks {
    AppState& state;
    Clock& clock;
    SystemQueries& system;                 // cursor and idle time (through the pause rules)
    platform::DesktopShell& shell;         // desktop folders and file windows
    platform::DesktopWindows& windows;     // other programs' windows
    const platform::Displays& displays;    // monitors
    // The window "main" on screen; none when it cannot be had.
    std::function<std::optional<platform::Rect>()> main_window_rect;
    // Posts the update to the main thread; false when the post was refused. The flag is the
    // in-flight flag, which the main-thread task clears when it is done.
    std::function<bool(HideSeekUpdate, std::shared_ptr<std::atomic<bool>>)> post;
    std::function<std::optional<uint64_t>()> random64;
    std::function<void(const std::string&)> log;
    std::function<void()> refresh_music_beat;
    std::function<void()> notify_cat_fish;
    HideSeekTimings timings;
};

// The runtime's state (fields in the order the runtime documents them).
struct HideSeekState {
    std::optional<platform::DesktopIcon> target;  // present: hiding
    Duration away_time{};
    Duration hide_after{};
    Duration return_after{};
    struct Press {
        int32_t x = 0;
        int32_t y = 0;
        double scale = 1.0;
        Duration at{};  // since the runtime started
    };
    std::optional<Press> press;
    std::optional<Duration> lift_until;
    bool peeking = false;
    bool armed = true;
    uint8_t gesture = 0;  // 0 none, 1 shown, 2 lifted, 3 carried
};

class HideSeekRuntime {
public:
    explicit HideSeekRuntime(HideSeekLinks links);

    // The thread body: passes until the program shuts down or the channel is closed.
    void run(Channel<HideSeekMessage>& channel);

    // One pass with the message received since the last one (none after a time-out); returns
    // how long to wait for the next message.
    Duration pass(const std::optional<HideSeekMessage>& message);

    const HideSeekState& state() const { return s_; }
    std::shared_ptr<std::atomic<bool>> in_flight() const { return in_flight_; }

private:
    struct OpenFolder {
        uint64_t top = 0;
        uint64_t view = 0;
    };
    struct Fade {
        OverlaySpec spec;
        std::chrono::steady_clock::time_point deadline;
    };
    struct EventPoint {
        platform::Point at;
        Duration time{};
        bool released = false;
    };

    bool hiding() const { return s_.target.has_value(); }
    std::optional<EndReason> end_hiding(EndReason reason);
    void stop_peek_if_needed(bool target_found, bool disabled, std::optional<EndReason>& ended);
    std::optional<platform::Rect> peek_target(double scale);
    void choose_hiding_place(std::chrono::steady_clock::time_point now);
    void follow_target(std::chrono::steady_clock::time_point now, std::optional<EndReason>& ended);
    std::optional<EventPoint> gesture_step(const std::optional<HideSeekMessage>& message,
                                           std::chrono::steady_clock::time_point now,
                                           std::optional<platform::VisibleView>& view,
                                           std::optional<EndReason>& ended);
    std::optional<OverlaySpec> folder_spec(const std::optional<EventPoint>& point,
                                           const std::optional<platform::Rect>& peek_rect,
                                           const std::optional<platform::VisibleView>& view);
    Duration since_start(std::chrono::steady_clock::time_point t) const { return t - start_; }

    HideSeekLinks links_;
    HideSeekState s_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point previous_now_;
    std::chrono::steady_clock::time_point tank_tick_;
    std::chrono::steady_clock::time_point check_tick_;
    Duration check_interval_;
    std::optional<std::chrono::steady_clock::time_point> peek_end_;
    std::optional<std::string> last_target_path_;
    std::optional<platform::DesktopScan> scan_;
    std::chrono::steady_clock::time_point found_tick_;
    std::chrono::steady_clock::time_point rescan_at_;
    std::optional<OpenFolder> open_folder_;
    std::optional<Fade> fade_;
    std::optional<OverlaySpec> last_prints_;
    std::optional<OverlaySpec> last_folder_;
    std::chrono::steady_clock::time_point last_post_;
    std::shared_ptr<std::atomic<bool>> in_flight_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace zephlin
