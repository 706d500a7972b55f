#pragma once
// settings.json on disk: loading with recovery, crash-safe saving, and the two
// background savers.
//
// Files in the data folder: settings.json; ".tmp" (the next content while it
// is written; ".N.tmp" when an earlier run left that name behind); ".bak.tmp" then ".bak" (the previous content, kept only when it
// was a readable settings file); ".corrupt" (a copy of an unreadable file,
// made at load). Every load and save in the process is serialised by one lock,
// settings_file_lock(); callers may hold the Settings mutex while saving, never
// the reverse.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "app/settings.h"
#include "base/atomic_file.h"
#include "base/channel.h"

namespace zephlin {

struct AppState;

// The path's text followed by the suffix: "settings.json" + ".bak".
std::filesystem::path path_with_suffix(const std::filesystem::path& path, std::string_view suffix);

// The process-wide lock around every settings-file load and save.
std::mutex& settings_file_lock();

// Settings files larger than this are damaged: they are refused without
// being read whole.
inline constexpr std::size_t kMaxSettingsFileBytes = 16 * 1024 * 1024;

// The record in a file, or nothing when it is missing, unreadable or does not
// read as Settings (the reason is not reported).
std::optional<Settings> load_settings(const std::filesystem::path& path);

// Reads a whole settings file (with the size cap); tests inject read errors.
using SettingsFileReader = std::function<std::expected<std::string, FileError>(const std::filesystem::path&)>;

inline constexpr std::string_view kSettingsCorruptMessage =
    "settings.json corrupted; preserved .corrupt and attempting .bak recovery";

// The settings the program starts with: settings.json, else its ".bak"
// (restored over settings.json), else the fresh-install value; then brought
// into a consistent state (sizes, presets, verified skins, the mystery box).
// Writes nothing but the restoring copy; the result reaches the file with the
// next save.
//
// Only a file that was read and is bad is damaged: it is kept as ".corrupt"
// and replaced. A file that cannot be read (a read error, a folder in its
// place), or a damaged one that cannot be kept aside, is held: nothing
// replaces it in this run and every save to it fails. The log says which.
Settings load_settings_with_recovery(const std::filesystem::path& path);
Settings load_settings_with_recovery(const std::filesystem::path& path, const SettingsFileReader& read);

// The consistency rules applied by load_settings_with_recovery, in order.
void normalize_loaded_settings(Settings& settings);

// Writes the record with a fresh mystery-box digest (the caller's record is
// not changed) through the ".tmp" sibling, keeping the previous readable file
// as ".bak". A settings.json that is a link to a regular file has that file
// replaced, in its own folder; anything else that is not a regular file is
// never replaced. A copy older than one already saved to this path in this process
// (a lower revision) is not written: the newer content stays on disk and the
// call succeeds. A held file, or one that exists but cannot be read now, is
// not replaced. On failure the ".tmp" sibling is removed, and the first
// failure after a success (or the first of the run) is logged.
std::expected<void, FileError> save_settings(const std::filesystem::path& path, const Settings& settings);
// save_settings with the result dropped.
void save_settings_quiet(const std::filesystem::path& path, const Settings& settings);

// A request to the debounced saver; it carries nothing.
struct SaveRequest {};
using SaveChannel = Channel<SaveRequest>;

inline constexpr std::chrono::milliseconds kSaveQuietPeriod{400};

// Where the debounced saver waits for requests; the real one wraps the save
// channel, tests script it.
class SaveRequestSource {
public:
    enum class Next { request, quiet, closed };
    virtual ~SaveRequestSource() = default;
    // Waits for the next request, at most `limit` when one is given. `quiet`
    // only comes with a limit.
    virtual Next wait(std::optional<std::chrono::milliseconds> limit) = 0;
};

class ChannelSaveRequests : public SaveRequestSource {
public:
    explicit ChannelSaveRequests(SaveChannel& channel) : channel_(channel) {}
    Next wait(std::optional<std::chrono::milliseconds> limit) override;

private:
    SaveChannel& channel_;
};

// Body of the debounced saver thread: waits for a request, then for 400 ms
// without one, then saves a copy of the live settings; ends after a save once
// shutting down, or when the channel is closed.
void settings_saver_loop(SaveRequestSource& requests, AppState& state);
void settings_saver_loop(SaveChannel& channel, AppState& state);

// Body of a one-shot saver thread: saves the copy it owns.
void save_settings_once(std::filesystem::path path, Settings settings);

}  // namespace zephlin
