#include "platform/desktop_shell.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zephlin::platform {

namespace {

constexpr size_t kUserDirsLimit = 64 * 1024;

std::string_view trim_left(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// The quoted value of one `XDG_DESKTOP_DIR="..."` line, unescaped; none when the line is
// not such an assignment or the value is neither "$HOME..." nor absolute.
std::optional<std::filesystem::path> desktop_assignment(std::string_view line, const std::filesystem::path& home) {
    line = trim_left(line);
    constexpr std::string_view kKey = "XDG_DESKTOP_DIR";
    if (!line.starts_with(kKey)) return std::nullopt;
    line = trim_left(line.substr(kKey.size()));
    if (line.empty() || line.front() != '=') return std::nullopt;
    line = trim_left(line.substr(1));
    if (line.empty() || line.front() != '"') return std::nullopt;
    line.remove_prefix(1);
    std::string value;
    bool relative_to_home = false;
    if (line.starts_with("$HOME")) {
        line.remove_prefix(5);
        if (line.empty() || (line.front() != '/' && line.front() != '"')) return std::nullopt;
        relative_to_home = true;
    } else if (line.empty() || line.front() != '/') {
        return std::nullopt;
    }
    bool closed = false;
    while (!line.empty()) {
        char c = line.front();
        line.remove_prefix(1);
        if (c == '"') {
            closed = true;
            break;
        }
        if (c == '\\') {
            if (line.empty()) return std::nullopt;
            c = line.front();
            line.remove_prefix(1);
        }
        if (c == '\0') return std::nullopt;
        value += c;
    }
    if (!closed) return std::nullopt;
    if (relative_to_home) {
        if (home.empty()) return std::nullopt;
        return std::filesystem::path(home.string() + value);
    }
    return std::filesystem::path(value);
}

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::optional<std::filesystem::path> parse_user_dirs_desktop(std::string_view text, const std::filesystem::path& home) {
    std::optional<std::filesystem::path> found;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // A later assignment wins, as when the file is read by a shell.
        if (auto path = desktop_assignment(line, home)) found = std::move(path);
    }
    return found;
}

std::optional<std::filesystem::path> xdg_desktop_folder() {
    auto home = env_text("HOME");
    if (!home || home->front() != '/') return std::nullopt;
    std::filesystem::path config = std::filesystem::path(*home) / ".config";
    if (auto xdg = env_text("XDG_CONFIG_HOME"); xdg && xdg->front() == '/') config = *xdg;
    std::ifstream in(config / "user-dirs.dirs", std::ios::binary);
    if (in) {
        std::string text(kUserDirsLimit, '\0');
        in.read(text.data(), std::streamsize(text.size()));
        text.resize(size_t(in.gcount()));
        if (auto path = parse_user_dirs_desktop(text, *home)) return path;
    }
    return std::filesystem::path(*home) / "Desktop";
}

std::expected<std::vector<DesktopEntry>, std::string> list_desktop_entries(const std::filesystem::path& folder,
                                                                           size_t limit) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::string("cannot open the desktop folder: ") + std::strerror(errno));
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::unexpected(std::string("cannot list the desktop folder: ") + std::strerror(errno));
    }
    std::vector<DesktopEntry> entries;
    while (entries.size() < limit) {
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) break;
        std::string_view name = entry->d_name;
        if (name.empty() || name.front() == '.') continue;
        bool is_folder = false;
        if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
            // Relative to the folder and without following a link: an entry that is a link
            // (to a folder, or a loop) is no folder, and nothing outside is looked at.
            struct stat st {};
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) is_folder = S_ISDIR(st.st_mode);
        }
        entries.push_back({std::string(name), is_folder});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return entries;
}

Rect icon_cell(Point icon_top_left, int32_t icon_size, Size spacing) {
    const int32_t half = icon_size / 2;
    const int32_t cx = icon_top_left.x + half;
    const int32_t w = std::max(spacing.width, icon_size + 8);
    const int32_t h = std::max(spacing.height, icon_size + 36);
    return Rect{cx - w / 2, icon_top_left.y - 2, cx + (w + 1) / 2, icon_top_left.y + h};
}

std::optional<Monitor> monitor_at_point(const std::vector<Monitor>& monitors, Point p) {
    for (const auto& m : monitors)
        if (p.x >= m.monitor.left && p.x < m.monitor.right && p.y >= m.monitor.top && p.y < m.monitor.bottom) return m;
    return std::nullopt;
}

std::optional<uint64_t> overlay_restack(const std::vector<StackedWindow>& bottom_to_top, uint64_t window,
                                        uint64_t frame) {
    auto index_of = [&](uint64_t id) {
        return std::find_if(bottom_to_top.begin(), bottom_to_top.end(),
                            [id](const StackedWindow& w) { return w.id == id; });
    };
    const auto at = index_of(window);
    if (at == bottom_to_top.end()) return std::nullopt;
    if (frame == 0) {
        // Menus and tooltips may stand over it; only a managed window laid on top moves it.
        const bool covered = std::any_of(at + 1, bottom_to_top.end(),
                                         [](const StackedWindow& w) { return w.mapped && !w.unmanaged; });
        return covered ? std::optional<uint64_t>(0) : std::nullopt;
    }
    const auto frame_at = index_of(frame);
    if (frame_at == bottom_to_top.end() || frame_at + 1 == at) return std::nullopt;
    return frame;
}

DesktopScan desktop_grid(const std::filesystem::path& folder, const std::vector<DesktopEntry>& entries,
                         const std::vector<Monitor>& monitors) {
    DesktopScan scan;
    if (monitors.empty()) return scan;
    auto primary = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
    const Monitor& home = primary != monitors.end() ? *primary : monitors.front();
    const int64_t dpi = std::max<uint32_t>(home.dpi, 96);
    const auto scaled = [dpi](int64_t v) { return int32_t(v * dpi / 96); };
    const int32_t icon = scaled(48);
    const Size spacing{scaled(75), scaled(100)};
    const int32_t margin = scaled(8);
    const Rect& work = home.work;
    const int32_t rows = std::max(1, (work.height() - margin) / spacing.height);
    for (size_t i = 0; i < entries.size(); ++i) {
        const int64_t column = int64_t(i) / rows;
        const int64_t row = int64_t(i) % rows;
        const int64_t x = work.left + margin + column * spacing.width + (spacing.width - icon) / 2;
        const int64_t y = work.top + margin + row * spacing.height;
        // Further columns would stand off the work area: the rest of the entries have no place.
        if (x + icon + margin > work.right) break;
        const Point top_left{int32_t(x), int32_t(y)};
        const auto monitor = monitor_at_point(monitors, {top_left.x + icon / 2, top_left.y + icon / 2});
        if (!monitor) continue;
        const Rect cell = icon_cell(top_left, icon, spacing);
        scan.item_rects.push_back(cell);
        if (!entries[i].folder) continue;
        scan.icons.push_back(DesktopIcon{
            .path = (folder / entries[i].name).string(),
            .rect = cell,
            .monitor = monitor->monitor,
            .monitor_id = monitor->id,
            .dpi = std::max<uint32_t>(monitor->dpi, 96),
        });
    }
    return scan;
}

std::vector<std::string> folder_paths_for_window(const std::filesystem::path& desktop, std::string_view title,
                                                 std::optional<std::string_view> process_folder) {
    std::vector<std::string> paths;
    const auto add = [&paths](std::string path) {
        if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
    };
    const auto from_title = [&](std::string_view name) {
        if (name.empty()) return;
        if (name.front() == '/') {
            std::string path(name);
            while (path.size() > 1 && path.back() == '/') path.pop_back();
            add(path);
        } else if (name.find('/') == std::string_view::npos && name != "." && name != "..") {
            add((desktop / std::string(name)).string());
        }
    };
    from_title(title);
    for (std::string_view separator : {std::string_view(" - "), std::string_view(" \xE2\x80\x94 ")}) {
        if (size_t at = title.rfind(separator); at != std::string_view::npos) from_title(title.substr(0, at));
    }
    if (process_folder && !process_folder->empty() && process_folder->front() == '/') add(std::string(*process_folder));
    return paths;
}

}  // namespace zephlin::platform
