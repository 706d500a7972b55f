#pragma once
// The desktop's own shell: the folders shown as icons on the desktop, file-manager windows
// that show a folder, and stacking an overlay window directly above another window.
//
// Linux has no standard for desktop icon positions. There the desktop folder is the XDG one
// (the `xdg-user-dir DESKTOP` rules), its entries stand on a synthetic grid (sorted by name,
// top to bottom, then left to right, from the top-left of the primary work area), and the
// icons count as shown only while a window of type _NET_WM_WINDOW_TYPE_DESKTOP exists. A
// file window shows a folder when its title is the folder's name or path, or when its
// process works in that folder.
//
// Every call may be made from any thread and asks the system afresh.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/displays.h"
#include "platform/geometry.h"

namespace zephlin::platform {

// One desktop folder that can hide the cat.
struct DesktopIcon {
    std::string path;        // the folder's full path, byte for byte
    Rect rect;               // the icon's cell on screen
    Rect monitor;            // the whole monitor under the icon's centre
    std::string monitor_id;  // that monitor
    uint32_t dpi = 96;       // at least 96
    bool operator==(const DesktopIcon&) const = default;
};

struct DesktopScan {
    std::vector<DesktopIcon> icons;  // folders that passed every filter, in the view's order
    std::vector<Rect> item_rects;    // the cell of every item on a monitor, folder or not
    uint64_t desktop_root = 0;       // the window that shows the desktop (0: none)
    bool icons_visible = false;
};

// A file-manager window and the folder paths it may be showing.
struct FolderWindow {
    uint64_t top = 0;   // the top-level window
    uint64_t view = 0;  // the window whose client area shows the folder
    std::vector<std::string> paths;
};

// Where a window really is on screen: shown, not minimised, its view's client area.
struct VisibleView {
    Rect rect;
    uint32_t dpi = 96;
};

class DesktopShell {
public:
    virtual ~DesktopShell() = default;

    // The desktop's folders; an error when the desktop shell cannot be asked at all.
    virtual std::expected<DesktopScan, std::string> scan_desktop_icons() = 0;
    // The file windows on screen, topmost first; an error when they cannot be listed.
    virtual std::expected<std::vector<FolderWindow>, std::string> folder_windows() = 0;
    virtual std::optional<uint64_t> foreground_window() = 0;
    // The view's client area within the top window, when both are truly on screen.
    virtual std::optional<VisibleView> window_really_visible(uint64_t top, uint64_t view) = 0;
    virtual bool window_exists(uint64_t window) = 0;
    // Puts a managed `window` in the layer just above the desktop window `desktop`: under
    // every ordinary window. False when `desktop` is no desktop window or the call failed.
    virtual bool stack_above_desktop(uint64_t window, uint64_t desktop) = 0;
    // Keeps `window`, one the window manager never takes on (WindowOptions::unmanaged), in its
    // place in the stacking order until `stop_keeping`: directly above `anchor`'s frame, so
    // that windows laid over the anchor cover it too, or, with anchor 0, above every managed
    // window. It is restacked whenever other windows move in the stack. A later call replaces
    // the place. False when the keeping cannot start.
    virtual bool keep_stacked(uint64_t window, uint64_t anchor) = 0;
    virtual void stop_keeping(uint64_t window) = 0;
};

// ---- Shared rules of the Linux side (pure; tested directly) ----

// The desktop folder named by a user-dirs.dirs text (XDG_DESKTOP_DIR="$HOME/..." or an
// absolute path), none when the text does not name one. `home` replaces "$HOME".
std::optional<std::filesystem::path> parse_user_dirs_desktop(std::string_view text, const std::filesystem::path& home);

// The desktop folder as `xdg-user-dir DESKTOP` answers it, without running the file as a
// script: XDG_DESKTOP_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (else ~/.config/user-dirs.dirs),
// else $HOME/Desktop. None without a home folder.
std::optional<std::filesystem::path> xdg_desktop_folder();

// One entry of the desktop folder, as listed.
struct DesktopEntry {
    std::string name;
    bool folder = false;  // a directory by stat and not a link by lstat
};

// The desktop folder's entries, sorted by name, hidden ones (".name") left out, at most
// `limit` of them. Links are never followed; nothing outside the folder is read.
std::expected<std::vector<DesktopEntry>, std::string> list_desktop_entries(const std::filesystem::path& folder,
                                                                           size_t limit);

// The synthetic icon grid: icon size 48, spacing 75 x 100 (scaled by dpi / 96), cells from the
// top-left of the primary work area, column by column. Entries that fall outside the work
// area, or whose centre lies on no monitor, get no place.
DesktopScan desktop_grid(const std::filesystem::path& folder, const std::vector<DesktopEntry>& entries,
                         const std::vector<Monitor>& monitors);

// The cell of an icon whose top-left is (x, y): the icon's centre, widened to the spacing.
Rect icon_cell(Point icon_top_left, int32_t icon_size, Size spacing);

// The monitor whose rectangle contains the point; none when no monitor does.
std::optional<Monitor> monitor_at_point(const std::vector<Monitor>& monitors, Point point);

// One child of the root window as the X server stacks them.
struct StackedWindow {
    uint64_t id = 0;
    bool mapped = false;
    bool unmanaged = false;  // holds no window the window manager manages: menus, tooltips, our overlays
    bool operator==(const StackedWindow&) const = default;
};

// Where a kept overlay must go so that it stands directly above `frame` or, with frame 0,
// above every mapped managed window: the sibling to stack it directly above (0: the top of
// the stack). None when it stands there already, or when it or the frame is not among
// `bottom_to_top` (gone, or not a child of the root).
std::optional<uint64_t> overlay_restack(const std::vector<StackedWindow>& bottom_to_top, uint64_t window,
                                        uint64_t frame);

// The folder paths a file window's title or process folder can name, given the desktop
// folder: an absolute title as it is, a plain name as a child of the desktop folder, and a
// name followed by " - " or " — " and the program's name.
std::vector<std::string> folder_paths_for_window(const std::filesystem::path& desktop, std::string_view title,
                                                 std::optional<std::string_view> process_folder);

}  // namespace zephlin::platform
