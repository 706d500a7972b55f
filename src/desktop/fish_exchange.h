#pragma once
// The files shared with the fish-tank program in the sync folder: their records, strict
// readers with a size cap, the writers that never let a half-written file be seen, the
// geometry that decides whether the cat touches the tank, and the contact bout.
//
// Every file is outside input. Readers open without blocking (a FIFO in place of a file
// answers at once), accept regular files only, read at most 4096 bytes (the away file, whose
// report has no length limit, up to 1 MiB, which no real one reaches) and parse strictly:
// wrong types, a member given twice, trailing bytes or a missing required member make the
// whole record unreadable. Every failure reads as "no record"; only an away file past its
// cap is worth a line in the log (the raid thread writes it once).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/app_state.h"
#include "base/json.h"
#include "platform/desktop_windows.h"

namespace zephlin {

inline constexpr size_t kExchangeFileLimit = 4096;
inline constexpr size_t kCatAwayFileLimit = size_t(1) << 20;
inline constexpr uint64_t kFishFreshMs = 3000;

inline constexpr std::string_view kFishGlassFile = "fish-glass.json";
inline constexpr std::string_view kCatWindowFile = "cat-window.json";
inline constexpr std::string_view kCatEventFile = "cat-event.json";
inline constexpr std::string_view kCatProfileFile = "cat-profile.json";
inline constexpr std::string_view kCatAwayFile = "cat-away.json";

enum class CatSide { left, right, bottom, front_right };
enum class FishState { idle, approach, pecking, fled };
enum class CatAction { tap, swat };

struct Fish {
    uint8_t v = 1;
    uint64_t ts = 0;
    uint32_t pid = 0;
    bool attached = false;
    PhysicalRect tank;
    std::optional<CatSide> cat_side;
    std::optional<PhysicalRect> glass_rect;
    FishState state = FishState::idle;
    uint32_t peck_count = 0;
    uint64_t peck_seq = 0;
    std::optional<PhysicalPoint> glass;
    std::optional<PhysicalPoint> glance;
    std::optional<double> nearest_b;
    bool operator==(const Fish&) const = default;
};

// The first four members of the fish file, read leniently for the liveness check.
struct Heartbeat {
    uint8_t v = 0;
    uint64_t ts = 0;
    uint32_t pid = 0;
    PhysicalRect tank;
};

struct CatWindowState {
    uint64_t ts = 0;
    uint32_t pid = 0;
    PhysicalRect rect;
    double dpi = 1.0;
    bool visible = false;
    bool peeking = false;
};

struct CatEvent {
    uint8_t v = 1;
    uint64_t ts = 0;
    uint64_t seq = 0;
    CatAction event = CatAction::tap;
    PhysicalPoint at;
    std::optional<uint64_t> contact_at;
};

struct CatProfileSnapshot {
    uint64_t ts = 0;
    uint32_t pid = 0;
    std::string name;
    std::string skin_id;
};

struct CatAwayCommand {
    uint8_t v = 1;
    bool active = false;
    std::string raid_id;
    std::string target_name;
    uint64_t started_at = 0;
    uint64_t ends_at = 0;
    std::optional<std::string> last_report;
};

// The fish-tank contact state, under AppState::fish_contact.
struct FishContact {
    std::optional<Fish> bout_fish;
    uint64_t bout_start_seq = 0;
    bool tap_sent = false;
    bool swat_sent = false;
    std::optional<Fish> latest_fish;
    uint64_t last_event_seq = 0;
    bool cat_fish_enabled = true;
    bool wake_pending = true;
};

// ---- Reading ----

enum class ExchangeReadError {
    unreadable,  // missing, not a regular file, unreadable, or (for a record) not one of ours
    too_large,   // more than the reader's limit
};

// At most `limit` bytes of a regular file; unreadable when it cannot be opened without
// blocking, is not a regular file or cannot be read.
std::expected<std::string, ExchangeReadError> read_exchange_file(const std::filesystem::path& path,
                                                                 size_t limit = kExchangeFileLimit);

std::expected<Fish, JsonError> parse_fish(std::string_view text);
std::expected<Heartbeat, JsonError> parse_heartbeat(std::string_view text);
std::expected<CatEvent, JsonError> parse_cat_event(std::string_view text);
std::expected<CatAwayCommand, JsonError> parse_cat_away(std::string_view text);
std::expected<CatAction, JsonError> parse_cat_action(std::string_view text);

std::optional<Fish> read_fish_state(const std::filesystem::path& path);
// Up to kCatAwayFileLimit bytes; a record of another version is unreadable.
std::expected<CatAwayCommand, ExchangeReadError> read_cat_away(const std::filesystem::path& path);
// The "seq" of a cat-event.json; 0 when it is missing, too large or unreadable.
uint64_t read_cat_event_seq(const std::filesystem::path& path);

// "v" 1, a tank of non-zero size, and a "ts" at most 3000 ms old and not from the future.
bool fish_state_fresh(const Fish& fish, uint64_t now_ms);
bool heartbeat_alive(const Heartbeat& heartbeat, uint64_t now_ms);
// Whether a fish-tank program publishes in `sync_dir` right now.
bool fish_heartbeat_alive(const std::filesystem::path& sync_dir, uint64_t now_ms);

// ---- Writing (compact, members in record order) ----

std::string write_fish(const Fish& fish);
std::string write_cat_window_state(const CatWindowState& state);
std::string write_cat_event(const CatEvent& event);
std::string write_cat_profile(const CatProfileSnapshot& profile);
std::string_view cat_action_name(CatAction action);

// Put a finished temporary file in the target's place; 0 or errno. Either way a reader
// finds the old file or the new one under the target's name. The swap (two names swapped,
// then the old file removed) spares the file system the work a rename over the target
// costs; it suits files replaced every second, whose data need not reach the disk soon.
int replace_by_rename(const std::filesystem::path& from, const std::filesystem::path& to);
int replace_by_swap(const std::filesystem::path& from, const std::filesystem::path& to);

// The file operations the writers use; tests replace the rename and the wait.
struct ExchangeFileOps {
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;  // 0 or errno
    std::function<void(std::chrono::milliseconds)> wait;
};
// With replace_by_rename (cat-event.json).
ExchangeFileOps system_exchange_file_ops();
// With replace_by_swap (cat-window.json, rewritten every second).
ExchangeFileOps frequent_exchange_file_ops();

// Numbers the temporary files of cat-window.json and cat-event.json, process-wide.
std::atomic<uint64_t>& exchange_file_counter();

// Writes `bytes` to `dir`/`name` under ".cat-<pid>-<now_ms>-<n>.tmp", created exclusively,
// then renames it over the target, retrying while the other side holds the target (waits
// of 0, 2, 5, 10 and 15 ms). On failure the temporary file is gone and the target is as
// it was. A link in the target's place is written through only to a file inside the sync
// folder; one that leads out of it, or nowhere, is refused as not a regular file.
std::expected<void, std::error_code> write_shared_file(const std::filesystem::path& dir, std::string_view name,
                                                       std::string_view bytes, uint64_t now_ms,
                                                       const ExchangeFileOps& ops = system_exchange_file_ops());

// Writes cat-profile.json through "cat-profile.json.<pid>.tmp", put in place by one
// replace_by_swap; whatever holds that name is removed first and the file created new.
// Links in the target's place as for write_shared_file. A failed write leaves the
// temporary file for the next pass to replace.
std::expected<void, std::error_code> write_profile_file(const std::filesystem::path& dir, std::string_view bytes);

// ---- Geometry and the bout ----

struct CatWindowGeometry {
    PhysicalRect rect;
    double scale = 1.0;
    bool visible = false;
    PhysicalPoint origin;  // the client area's top-left corner on screen
};

// `scale` is the window's device scale (1.0 when unknown).
std::optional<CatWindowGeometry> cat_window_geometry(platform::DesktopWindows& windows, uint64_t handle,
                                                     double scale);

// The glass rectangle when the fish gives one, else its tank.
PhysicalRect fish_rect(const Fish& fish);
bool fish_contact_test(const PhysicalRect& cat, double scale, bool visible, const Fish& fish);
// The point where the cat touches the glass: "glass", else "glance", else a point of the
// tank chosen by the cat's side. None when the tank has no size.
std::optional<PhysicalPoint> contact_point(const Fish& fish);
// Whether a window of a third program lies over the contact point (the fish program's own
// windows do not count).
bool contact_point_covered(platform::DesktopWindows& windows, const Fish& fish);

void update_contact_bout(FishContact& contact, const Fish& fish);

}  // namespace zephlin
