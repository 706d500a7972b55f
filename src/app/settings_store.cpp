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

// Keeps the current file as ".bak" when it is a readable settings file, so an
// unreadable file never replaces a good backup. Every failure is ignored.
void back_up_current(const std::filesystem::path& path) {
    auto current = read_file(path);
    if (!current || !read_settings(*current)) return;
    // Written through "settings.json.bak.tmp".
    (void)write_file_atomic(path_with_suffix(path, ".bak"), *current);
}

// The newest revision saved to each path in this process; guarded by
// settings_file_lock().
std::map<std::filesystem::path, uint64_t>& saved_revisions() {
    static std::map<std::filesystem::path, uint64_t> revisions;
    return revisions;
}

// Loads from a file and also answers its bytes (for the restoring copy).
std::optional<std::pair<Settings, std::string>> load_with_bytes(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (!bytes) return std::nullopt;
    auto settings = read_settings(*bytes);
    if (!settings) return std::nullopt;
    return std::pair{std::move(*settings), std::move(*bytes)};
}

Settings recover_from_backup(const std::filesystem::path& path) {
    if (auto backup = load_with_bytes(path_with_suffix(path, ".bak"))) {
        (void)write_file_atomic(path, backup->second);  // a failed restore is ignored
        return std::move(backup->first);
    }
    return default_settings();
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
    auto loaded = load_with_bytes(path);
    if (!loaded) return std::nullopt;
    return std::move(loaded->first);
}

Settings load_settings_with_recovery(const std::filesystem::path& path) {
    Settings settings;
    {
        std::lock_guard file_lock(settings_file_lock());
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) {
            if (auto loaded = load_settings(path)) {
                settings = std::move(*loaded);
            } else {
                std::filesystem::copy_file(path, path_with_suffix(path, ".corrupt"),
                                           std::filesystem::copy_options::overwrite_existing, ec);
                append_update_log(kSettingsCorruptMessage);
                settings = recover_from_backup(path);
            }
        } else {
            settings = recover_from_backup(path);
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

    // A copy taken before a save that already landed must not put older
    // settings back on disk.
    uint64_t& newest = saved_revisions()[path];
    if (settings.revision.value != 0 && settings.revision.value < newest) return {};

    std::filesystem::path folder = path.parent_path();
    std::error_code ec;
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ec);
        if (ec) return std::unexpected(FileError{ec.value(), "create " + folder.string() + ": " + ec.message()});
    }

    Settings copy = settings;
    copy.mysteryBoxSig = mystery_box_signature(settings_signature_id(settings), settings.mysteryBox);
    std::string text = write_settings(copy);

    std::filesystem::path temp = path_with_suffix(path, ".tmp");
    if (auto written = write_file_flushed(temp, text); !written) return written;

    std::error_code exists_ec;
    if (std::filesystem::exists(path, exists_ec)) back_up_current(path);

    if (::rename(temp.c_str(), path.c_str()) != 0) {
        auto error = errno_file_error("rename", temp);
        ::unlink(temp.c_str());
        return error;
    }
    (void)flush_folder(folder);
    newest = std::max(newest, settings.revision.value);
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
