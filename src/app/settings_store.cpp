#include "app/settings_store.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>

#include <unistd.h>

#include "app/app_state.h"
#include "base/log.h"
#include "skins/presets.h"

namespace zephlin {
namespace {

constexpr std::array<std::string_view, 4> kSizeNames = {"large", "medium", "small", "xs"};

std::expected<std::string, FileError> read_capped(const std::filesystem::path& path) {
    return read_file(path, kMaxSettingsFileBytes);
}

// Per path, guarded by settings_file_lock(): the newest revision saved in this
// process, whether the file is held (never replaced in this run), and whether
// the last save failed (so a run of failures logs one line).
struct PathState {
    uint64_t newest_revision = 0;
    bool held = false;
    bool failing = false;
};

PathState& path_state(const std::filesystem::path& path) {
    static std::map<std::filesystem::path, PathState> states;
    return states[path];
}

// What one read of a settings file found.
struct FileRead {
    enum class Kind { missing, loaded, damaged, unreadable } kind = Kind::missing;
    std::optional<Settings> settings;
    std::string bytes;   // the content, when it was read
    std::string reason;  // why it is damaged or unreadable
    bool too_large = false;  // damaged by its size alone; not read
};

FileRead read_settings_file(const std::filesystem::path& path, const SettingsFileReader& read) {
    FileRead out;
    auto bytes = read(path);
    if (!bytes) {
        if (bytes.error().not_found()) return out;
        // Too large counts as damaged: it was looked at and is not settings.
        out.too_large = bytes.error().too_large();
        out.kind = out.too_large ? FileRead::Kind::damaged : FileRead::Kind::unreadable;
        out.reason = bytes.error().message;
        return out;
    }
    auto settings = read_settings(*bytes);
    if (!settings) {
        out.kind = FileRead::Kind::damaged;
        out.reason = settings.error().message;
        out.bytes = std::move(*bytes);
        return out;
    }
    out.kind = FileRead::Kind::loaded;
    out.settings = std::move(*settings);
    out.bytes = std::move(*bytes);
    return out;
}

// Keeps a damaged file as ".corrupt": the bytes read are written there; a
// file too large to read is moved there whole (copying it would stall the
// start, and it is replaced at the next save anyway).
std::expected<void, FileError> keep_corrupt_copy(const std::filesystem::path& path, const FileRead& found) {
    auto corrupt = path_with_suffix(path, ".corrupt");
    if (!found.too_large) return write_file_atomic(corrupt, found.bytes);
    if (::rename(path.c_str(), corrupt.c_str()) != 0) return errno_file_error("rename", path);
    (void)flush_folder(path.parent_path());
    return {};
}

// The backup's record; restored over settings.json when `restore` (a failed
// restore is ignored). Defaults when the backup does not load.
Settings recover_from_backup(const std::filesystem::path& path, const SettingsFileReader& read, bool restore) {
    FileRead backup = read_settings_file(path_with_suffix(path, ".bak"), read);
    if (backup.kind != FileRead::Kind::loaded) return default_settings();
    if (restore) (void)write_file_atomic(path, backup.bytes);
    return std::move(*backup.settings);
}

// Keeps the current file as ".bak" when it is a readable settings file, so a
// damaged file never replaces a good backup. False when the file exists but
// cannot be read now: it must not be replaced either.
bool back_up_current(const std::filesystem::path& path) {
    FileRead current = read_settings_file(path, read_capped);
    if (current.kind == FileRead::Kind::unreadable) return false;
    // Written through "settings.json.bak.tmp"; a failed backup is ignored.
    if (current.kind == FileRead::Kind::loaded) (void)write_file_atomic(path_with_suffix(path, ".bak"), current.bytes);
    return true;
}

// A failed save: the first of a run of failures is logged.
std::unexpected<FileError> save_failed(PathState& state, FileError error) {
    if (!state.failing) append_update_log("settings not saved: " + error.message);
    state.failing = true;
    return std::unexpected(std::move(error));
}

}  // namespace

std::filesystem::path path_with_suffix(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path out = path;
    out += std::string(suffix);
    return out;
}

std::mutex& settings_file_lock() {
    static std::mutex lock;
    return lock;
}

std::optional<Settings> load_settings(const std::filesystem::path& path) {
    FileRead found = read_settings_file(path, read_capped);
    return std::move(found.settings);
}

Settings load_settings_with_recovery(const std::filesystem::path& path) {
    return load_settings_with_recovery(path, read_capped);
}

Settings load_settings_with_recovery(const std::filesystem::path& path, const SettingsFileReader& read) {
    Settings settings;
    {
        std::lock_guard file_lock(settings_file_lock());
        FileRead found = read_settings_file(path, read);
        switch (found.kind) {
            case FileRead::Kind::loaded: settings = std::move(*found.settings); break;
            case FileRead::Kind::missing: settings = recover_from_backup(path, read, /*restore=*/true); break;
            case FileRead::Kind::damaged:
                if (auto kept = keep_corrupt_copy(path, found)) {
                    append_update_log(kSettingsCorruptMessage);
                    settings = recover_from_backup(path, read, /*restore=*/true);
                } else {
                    // Nowhere to keep it: the damaged file stays as it is.
                    path_state(path).held = true;
                    append_update_log("settings.json is damaged (" + found.reason + ") and could not be kept as .corrupt (" +
                                      kept.error().message +
                                      "); it is left untouched in this run, settings come from .bak or defaults");
                    settings = recover_from_backup(path, read, /*restore=*/false);
                }
                break;
            case FileRead::Kind::unreadable:
                // Not damage: the content may be perfectly good. Never replace it in this run.
                path_state(path).held = true;
                append_update_log("settings.json could not be read (" + found.reason +
                                  "); it is left untouched in this run, settings come from .bak or defaults and "
                                  "changes are not saved");
                settings = recover_from_backup(path, read, /*restore=*/false);
                break;
        }
    }
    normalize_loaded_settings(settings);
    return settings;
}

void normalize_loaded_settings(Settings& s) {
    if (!s.obs_enabled) s.obs_only = false;
    if (std::find(kSizeNames.begin(), kSizeNames.end(), s.size) == kSizeNames.end()) s.size = std::string(default_size());
    if (!is_preset_id(s.preset)) s.preset = kDefaultPresetId;
    // Envelopes that no longer verify stay stored: a build with another key must
    // not erase what users installed. They are never listed or worn.
    if (s.activeSkin && !find_active_custom_skin(s)) s.activeSkin.reset();
    check_mystery_box_at_start(s);
}

std::expected<void, FileError> save_settings(const std::filesystem::path& path, const Settings& settings) {
    std::lock_guard file_lock(settings_file_lock());
    PathState& state = path_state(path);

    // A copy taken before a save that already landed must not put older
    // settings back on disk.
    if (settings.revision.value != 0 && settings.revision.value < state.newest_revision) return {};

    if (state.held)
        return save_failed(state, FileError{EACCES, path.string() +
                                                        " could not be read at start and is left untouched in this run"});

    std::filesystem::path folder = path.parent_path();
    std::error_code ec;
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ec);
        if (ec) return save_failed(state, FileError{ec.value(), "create " + folder.string() + ": " + ec.message()});
    }

    Settings copy = settings;
    copy.mysteryBoxSig = mystery_box_signature(settings_signature_id(settings), settings.mysteryBox);
    std::string text = write_settings(copy);

    // Through a link, the file it names is replaced in its own folder.
    auto pending = PendingFile::create(path, numbered_temp_names(path.filename().string() + ".tmp"));
    if (!pending) return save_failed(state, std::move(pending.error()));
    if (auto written = pending->write_flushed(text); !written) return save_failed(state, std::move(written.error()));

    if (!back_up_current(path))
        return save_failed(state, FileError{EACCES, path.string() + " cannot be read now; it is not replaced"});

    if (auto committed = pending->commit(); !committed) return save_failed(state, std::move(committed.error()));
    state.newest_revision = std::max(state.newest_revision, settings.revision.value);
    state.failing = false;
    return {};
}

void save_settings_quiet(const std::filesystem::path& path, const Settings& settings) {
    (void)save_settings(path, settings);
}

SaveRequestSource::Next ChannelSaveRequests::wait(std::optional<std::chrono::milliseconds> limit) {
    std::optional<SaveRequest> request = limit ? channel_.recv_for(*limit) : channel_.recv();
    if (request) return Next::request;
    return channel_.closed() ? Next::closed : Next::quiet;
}

void settings_saver_loop(SaveRequestSource& requests, AppState& state) {
    using Next = SaveRequestSource::Next;
    for (;;) {
        if (requests.wait(std::nullopt) != Next::request) return;
        // Each further request restarts the quiet period.
        while (requests.wait(kSaveQuietPeriod) == Next::request) {
        }
        Settings copy = state.shared_settings->snapshot();
        save_settings_quiet(state.settings_path, copy);
        if (state.shutting_down.load()) return;
    }
}

void settings_saver_loop(SaveChannel& channel, AppState& state) {
    ChannelSaveRequests requests(channel);
    settings_saver_loop(requests, state);
}

void save_settings_once(std::filesystem::path path, Settings settings) { save_settings_quiet(path, settings); }

}  // namespace zephlin
