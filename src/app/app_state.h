#pragma once
// AppState: the one run-time record every part of the program shares.
//
// Setup builds it once, registers it with the shell and hands a counted
// reference to every thread it starts; it is never freed before the process
// ends. Each field is immutable after setup, guarded by a lock of its own, or
// atomic.
//
// Lock order, wherever locks are held together (take them top to bottom,
// release before taking one higher up):
//
//     transition_lock
//       -> shared_settings (set_pause_state reads one setting, releases it)
//       -> pause_state
//            -> obs_server -> the OBS server's own state lock
//       -> obs_server -> the OBS server's own state lock
//     referral_runtime
//       -> shared_settings (the Settings mutex)
//            -> activity_totals
//            -> settings_file_lock() (only the settings load and save take it)
//     music_state
//       -> shared_settings
//       -> obs_server
//
//   placement_guard is never held together with another lock.
//   fish_contact is never held together with another lock of this record;
//   cat_fish_contact keeps it across its file reads and writes and the
//   platform's window queries (which take only locks of their own).
//   The OBS server thread takes the Settings lock only by try_read().
//   set_pause_state calls the OBS gate while holding transition_lock and
//   pause_state, and takes the Settings lock again only after releasing both.
//
// No lock is held across file, network or window work unless the owner of the
// work says so: holders copy what they need and release.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/guarded.h"
#include "app/shared_settings.h"
#include "base/channel.h"
#include "input/input_wake.h"

namespace zephlin {

// Records of later subsystems, defined with them. Setup fills the slots that
// hold them once they exist.
struct HideSeekMessage;  // the hide-and-seek channel's messages
struct FishContact;      // the fish-tank contact bout
struct Totals;           // the activity counters (activity.json)
class ObsServer;         // a running OBS overlay server

// Why input monitoring is paused; paused while manual or game is set.
struct PauseState {
    bool manual = false;               // the user's pause
    bool game = false;                 // the game escort's pause
    uint8_t game_release_count = 0;    // consecutive "no game" reports while game is set
    bool operator==(const PauseState&) const = default;
};

// State of the music-beat reaction, beside its condition variable music_wake.
struct MusicBeatState {
    uint64_t generation = 0;  // raised whenever enabled or stop changes
    bool last_active = false;
    uint8_t last_strength = 0;
    bool enabled = false;
    bool stop = false;
};

struct ReferralRuntime {
    std::optional<int32_t> found_day;  // the day the user found the hidden cat
    std::optional<std::chrono::steady_clock::time_point> next_bubble_at;
    bool ready = false;  // the main page listens for events
};

// Physical pixels.
struct PhysicalPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const PhysicalPoint&) const = default;
};

struct PhysicalRect {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const PhysicalRect&) const = default;
};

// The window-placement record: the handover stage and the program-move marker.
struct PlacementRecord {
    bool active = false;  // a handover stage is in force
    PhysicalRect saved;   // the window before the stage
    PhysicalRect stage;   // the widened window
    uint32_t pad_left = 0;
    uint32_t pad_right = 0;
    // Where the program itself last moved the window, so that the resulting
    // move event is not stored as the user's position.
    std::optional<PhysicalPoint> program_move;
};

struct AppState {
    AppState(std::filesystem::path settings_path, std::filesystem::path activity_path, std::string api_base,
             std::optional<std::filesystem::path> sync_dir, Settings settings);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Sending end of the hide-and-seek channel (setup creates it).
    std::shared_ptr<Channel<HideSeekMessage>> hide_seek_tx;
    // Sending end of the leaderboard channel; each message is an exit code.
    std::shared_ptr<Channel<int32_t>> leaderboard_tx = std::make_shared<Channel<int32_t>>();

    const std::filesystem::path settings_path;
    const std::filesystem::path activity_path;
    const std::string api_base;
    // <roaming>/Zephlin/sync, none when the roaming folder is unknown.
    const std::optional<std::filesystem::path> sync_dir;

    // The fish-tank contact bout (setup creates the record) and its wake-up.
    Guarded<std::shared_ptr<FishContact>> fish_contact;
    std::condition_variable fish_wake;

    const std::shared_ptr<SharedSettings> shared_settings;
    // The activity counters (setup reads them from activity.json).
    Guarded<std::shared_ptr<Totals>> activity_totals;
    // Cache of mysteryBox.nextMilestone; written only under the Settings lock.
    std::atomic<uint64_t> next_box_at{0};

    // Raised on every change between paused and not paused: odd = paused.
    std::atomic<uint64_t> pause_epoch{0};
    // pause_epoch with its lowest bit set while the left button is held, else 0.
    std::atomic<uint64_t> left_button_held{0};

    // The running OBS overlay server, or null.
    Guarded<std::shared_ptr<ObsServer>> obs_server;
    Guarded<MusicBeatState> music_state;
    std::condition_variable music_wake;
    Guarded<ReferralRuntime> referral_runtime;
    Guarded<PlacementRecord> placement_guard;
    // Taken around pause transitions, the exit sequence, and the cursor and
    // idle queries.
    std::mutex transition_lock;

    std::atomic<bool> hidden_by_user{false};
    std::atomic<bool> fullscreen_hidden{false};
    std::atomic<bool> privacy_active{false};
    std::atomic<bool> obs_only_active{false};
    Guarded<PauseState> pause_state;
    std::atomic<bool> hiding_away{false};
    std::atomic<bool> tank_peeking{false};
    std::atomic<bool> leaderboard_submit_now{false};
    std::atomic<bool> shutting_down{false};
    std::atomic<bool> farewell_running{false};
    std::atomic<bool> farewell_done{false};
    std::atomic<bool> exit_allowed{false};
    // Wakes the input threads when the pause generation, shutdown or the hidden state changes.
    InputWake input_wake;
};

class AppHandle;

// The state registered with the shell. Stops the program with a panic when
// nothing has been registered yet.
AppState& app_state(AppHandle& app);

}  // namespace zephlin
