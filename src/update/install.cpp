#include "update/install.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

#include "app/ui_language.h"
#include "base/atomic_file.h"
#include "base/json.h"
#include "base/version.h"

namespace zephlin::update {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int error) { return std::strerror(error); }

void remove_quietly(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

std::expected<void, std::string> rename_file(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
}

// Creates or truncates `file` with the bytes, flushed to disk.
std::expected<void, std::string> write_program_file(const fs::path& file, std::string_view bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (fd < 0) return std::unexpected(errno_text(errno));
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) return std::unexpected(errno_text(error));
    return {};
}

std::atomic<bool>& idle_installer_started() {
    static std::atomic<bool> started{false};
    return started;
}

}  // namespace

std::expected<ProgramPaths, std::string> program_paths(platform::ProgramFiles& files) {
    auto program = files.running_executable();
    if (!program) return std::unexpected(program.error());
    if (!program->has_parent_path() || program->parent_path() == *program) return std::unexpected("no folder");
    return ProgramPaths{*program, program->parent_path()};
}

fs::path staged_program_file(const fs::path& folder, platform::ProgramFiles& files) {
    return folder / (".zephlin-update" + files.executable_suffix());
}

fs::path old_program_file(const fs::path& folder, platform::ProgramFiles& files) {
    return folder / (".zephlin-old" + files.executable_suffix());
}

std::expected<void, std::string> install_update(platform::ProgramFiles& files, std::string_view bytes) {
    auto paths = program_paths(files);
    if (!paths) return std::unexpected(paths.error());
    const fs::path staged = staged_program_file(paths->folder, files);
    const fs::path old = old_program_file(paths->folder, files);

    remove_quietly(staged);
    auto written = write_program_file(staged, bytes);
    if (written) written = files.make_executable(staged);
    if (!written) {
        remove_quietly(staged);
        return std::unexpected("cannot write next to the program: " + written.error());
    }
    std::error_code ec;
    const auto size = fs::file_size(staged, ec);
    if (ec || size != bytes.size()) {
        remove_quietly(staged);
        return std::unexpected("staged file is incomplete");
    }

    remove_quietly(old);
    if (auto moved = rename_file(paths->program, old); !moved) {
        remove_quietly(staged);
        return std::unexpected("cannot replace the program: " + moved.error());
    }
    if (auto moved = rename_file(staged, paths->program); !moved) {
        (void)rename_file(old, paths->program);
        remove_quietly(staged);
        return std::unexpected("cannot replace the program: " + moved.error());
    }
    (void)flush_folder(paths->folder);
    if (auto started = files.start_program(paths->program, {std::string(kAfterUpdateFlag)}, paths->folder);
        !started) {
        (void)rename_file(paths->program, staged);
        (void)rename_file(old, paths->program);
        return std::unexpected("cannot start the new version: " + started.error());
    }
    return {};
}

void StagedSlot::put(StagedUpdate update) {
    std::lock_guard lock(mutex_);
    staged_ = std::move(update);
}

std::optional<StagedUpdate> StagedSlot::take() {
    std::lock_guard lock(mutex_);
    auto taken = std::move(staged_);
    staged_.reset();
    return taken;
}

StagedSlot& staged_update_slot() {
    static StagedSlot slot;
    return slot;
}

std::chrono::seconds idle_threshold(const net::EnvLookup& env) {
    const auto fallback = std::chrono::seconds(kDefaultIdleSeconds);
    auto value = env(std::string(kIdleSecondsVariable).c_str());
    if (!value) return fallback;
    std::string_view text = *value;
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return fallback;
    text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
    uint32_t seconds = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return fallback;
        seconds = seconds * 10 + uint32_t(c - '0');
        if (seconds > 3600) return fallback;
    }
    return std::chrono::seconds(seconds);
}

void install_when_idle(const IdleInstaller& in) {
    for (;;) {
        in.clock.sleep_for(in.look_every);
        if (in.shutting_down.load()) return;
        // An idle time nobody can read is not a user who is away: installing
        // then could restart the program under someone's hands.
        auto idle = in.idle_time ? in.idle_time() : std::nullopt;
        if (!idle || *idle < in.threshold) continue;
        auto staged = in.slot.take();
        if (!staged) continue;
        if (auto installed = in.install(staged->bytes); !installed) {
            in.log("idle install failed: " + installed.error());
            continue;
        }
        in.log("installed " + staged->version + " while idle, restarting");
        in.request_exit();
        return;
    }
}

void start_idle_installer(std::function<void()> body) {
    if (idle_installer_started().exchange(true)) return;
    std::thread([body = std::move(body)] { body(); }).detach();
}

void remove_update_leftovers(const fs::path& folder, platform::ProgramFiles& files, Clock& clock) {
    for (const fs::path& file : {old_program_file(folder, files), staged_program_file(folder, files)}) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::error_code ec;
            if (!fs::exists(fs::symlink_status(file, ec))) break;
            if (fs::remove(file, ec) && !ec) break;
            clock.sleep_for(std::chrono::milliseconds(500));
        }
    }
}

std::string greeting_text(std::string_view language_code, std::string_view version) {
    static constexpr std::array<std::string_view, kUiLanguageCount> kGreetings = {
        "I just updated to v{v}! Click me to see what's new ✨",
        "我更新到 v{v} 啦！点我看看新本领 ✨",
        "我更新到 v{v} 囉！點我看看新本領 ✨",
        "v{v} にアップデートしたよ！クリックで新しい内容を見てね ✨",
        "v{v}(으)로 업데이트했어요! 눌러서 새 기능을 확인해 보세요 ✨",
        "¡Me actualicé a la v{v}! Haz clic para ver las novedades ✨",
    };
    std::string_view text = kGreetings[language_index(language_code)];
    std::string out;
    size_t at = text.find("{v}");
    out.append(text.substr(0, at)).append(version).append(text.substr(at + 3));
    return out;
}

void greet_after_update(const Greeting& g) {
    g.clock.sleep_for(std::chrono::seconds(5));
    if (!g.main_window_exists()) return;
    std::string payload;
    append_json_string(payload, greeting_text(g.language_code(), kVersion));
    g.emit_updated(payload);
    g.log("greeted after update");
}

}  // namespace zephlin::update
