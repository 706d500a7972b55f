// The desktop shell on X11: the XDG desktop folder on a synthetic grid, shown while a desktop
// window exists, and file windows found by their title or their process's folder. Like the
// other-windows reader it keeps an xcb connection of its own, so any thread may ask.

#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/linux/linux_platform.h"
#include "platform/linux/linux_stack_keeper.h"
#include "platform/linux/xcb_ewmh_client.h"

namespace zephlin::platform::linux_gtk {

namespace {

enum AtomId : size_t {
    ClientListStacking, WmPid, WmState, StateHidden, WmWindowType, TypeDesktop, TypeDock, ActiveWindow, WmName,
    Utf8String, StateBelow, AtomCount
};

constexpr std::array<std::string_view, AtomCount> kAtomNames = {
    "_NET_CLIENT_LIST_STACKING", "_NET_WM_PID",  "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
    "_NET_WM_WINDOW_TYPE",       "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_ACTIVE_WINDOW",
    "_NET_WM_NAME",              "UTF8_STRING",  "_NET_WM_STATE_BELOW",
};

// _NET_WM_STATE actions.
constexpr uint32_t kStateAdd = 1;

// Enough for any real desktop; a folder with more entries shows the first ones by name.
constexpr size_t kEntryLimit = 65536;
constexpr uint32_t kTitleLongs = 1024;  // 4 KiB of title

class X11DesktopShell final : public DesktopShell, XcbEwmhClient<AtomCount> {
public:
    explicit X11DesktopShell(const Displays& displays) : displays_(displays) {}
    std::expected<DesktopScan, std::string> scan_desktop_icons() override {
        uint64_t desktop = 0;
        {
            std::lock_guard lock(mutex_);
            if (!connect()) return std::unexpected(std::string("no X display"));
            desktop = desktop_window();
        }
        DesktopScan scan;
        scan.desktop_root = desktop;
        // Without a desktop window nobody draws icons: nothing is shown, which is no error.
        if (desktop == 0) return scan;
        scan.icons_visible = true;
        auto folder = xdg_desktop_folder();
        if (!folder) return scan;
        auto entries = list_desktop_entries(*folder, kEntryLimit);
        if (!entries) return scan;  // no desktop folder: an empty desktop
        DesktopScan grid = desktop_grid(*folder, *entries, displays_.monitors());
        scan.icons = std::move(grid.icons);
        scan.item_rects = std::move(grid.item_rects);
        return scan;
    }

    std::expected<std::vector<FolderWindow>, std::string> folder_windows() override {
        auto desktop = xdg_desktop_folder().value_or(std::filesystem::path());
        std::lock_guard lock(mutex_);
        if (!connect()) return std::unexpected(std::string("no X display"));
        std::vector<FolderWindow> found;
        const uint32_t own_pid = uint32_t(getpid());
        auto clients = client_list();
        for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
            const xcb_window_t window = *it;
            if (!viewable(window) || is_shell_window(window)) continue;
            auto pid = cardinal(window, atoms_[WmPid]);
            if (pid && *pid == own_pid) continue;
            std::optional<std::string> cwd;
            if (pid && *pid != 0) cwd = process_folder(*pid);
            auto paths = folder_paths_for_window(desktop, title(window),
                                                 cwd ? std::optional<std::string_view>(*cwd) : std::nullopt);
            if (!paths.empty()) found.push_back(FolderWindow{window, window, std::move(paths)});
        }
        return found;
    }

    std::optional<uint64_t> foreground_window() override {
        std::lock_guard lock(mutex_);
        if (!connect()) return std::nullopt;
        auto active = values32(root_, atoms_[ActiveWindow], XCB_ATOM_WINDOW, 1);
        if (active.empty() || active.front() == 0) return std::nullopt;
        return active.front();
    }

    std::optional<VisibleView> window_really_visible(uint64_t top, uint64_t view) override {
        if (top == 0 || top > UINT32_MAX || view == 0 || view > UINT32_MAX) return std::nullopt;
        std::optional<Rect> rect;
        {
            std::lock_guard lock(mutex_);
            if (!connect()) return std::nullopt;
            for (uint64_t w : {top, view})
                if (!viewable(xcb_window_t(w)) || has_atom(xcb_window_t(w), atoms_[WmState], atoms_[StateHidden]))
                    return std::nullopt;
            auto outer = client_rect(xcb_window_t(top));
            auto inner = client_rect(xcb_window_t(view));
            if (!outer || !inner) return std::nullopt;
            rect = Rect{std::max(outer->left, inner->left), std::max(outer->top, inner->top),
                        std::min(outer->right, inner->right), std::min(outer->bottom, inner->bottom)};
        }
        if (rect->width() <= 0 || rect->height() <= 0) return std::nullopt;
        const auto monitor = monitor_at_point(displays_.monitors(),
                                              {rect->left + rect->width() / 2, rect->top + rect->height() / 2});
        return VisibleView{*rect, monitor ? std::max<uint32_t>(monitor->dpi, 96) : 96};
    }

    bool window_exists(uint64_t window) override {
        if (window == 0 || window > UINT32_MAX) return false;
        std::lock_guard lock(mutex_);
        if (!connect()) return false;
        return own(xcb_get_window_attributes_reply(
                   connection_, xcb_get_window_attributes(connection_, xcb_window_t(window)), nullptr)) != nullptr;
    }

    // Above the desktop window the overlay stays in the "below" layer (_NET_WM_STATE_BELOW),
    // under every normal window and over the desktop, a layer every EWMH window manager keeps.
    bool stack_above_desktop(uint64_t window, uint64_t desktop) override {
        if (window == 0 || window > UINT32_MAX || desktop == 0 || desktop > UINT32_MAX) return false;
        const auto w = xcb_window_t(window);
        std::lock_guard lock(mutex_);
        if (!connect() || !has_atom(xcb_window_t(desktop), atoms_[WmWindowType], atoms_[TypeDesktop])) return false;
        if (!has_atom(w, atoms_[WmState], atoms_[StateBelow])) change_state(w, kStateAdd, atoms_[StateBelow]);
        return xcb_flush(connection_) > 0;
    }

    // Window managers differ in what they let a program do with a sibling (openbox turns
    // "above this one" into a plain raise), so the overlay is kept there by the X server alone.
    bool keep_stacked(uint64_t window, uint64_t anchor) override {
        if (window == 0 || window > UINT32_MAX || anchor > UINT32_MAX) return false;
        return keeper_.keep(uint32_t(window), uint32_t(anchor));
    }

    void stop_keeping(uint64_t window) override {
        if (window != 0 && window <= UINT32_MAX) keeper_.stop(uint32_t(window));
    }

private:
    bool connect() { return open_connection(kAtomNames); }

    std::vector<xcb_window_t> client_list() { return stacked_clients(atoms_[ClientListStacking]); }

    // Nobody reads this connection's events: an error of a request made here (a window gone
    // meanwhile, no window manager to redirect a restack) is dropped instead of queued.
    void discard(xcb_void_cookie_t cookie) { xcb_discard_reply(connection_, cookie.sequence); }

    // Asks the window manager to add or remove one _NET_WM_STATE of a mapped window.
    void change_state(xcb_window_t window, uint32_t action, xcb_atom_t state) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atoms_[WmState];
        event.data.data32[0] = action;
        event.data.data32[1] = state;
        event.data.data32[3] = 1;  // from a normal application
        discard(xcb_send_event_checked(connection_, 0, root_,
                                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                       reinterpret_cast<const char*>(&event)));
    }

    bool viewable(xcb_window_t window) {
        auto attributes = own(xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    bool is_shell_window(xcb_window_t window) {
        for (uint32_t type : values32(window, atoms_[WmWindowType], XCB_ATOM_ATOM, 32))
            if (type == atoms_[TypeDesktop] || type == atoms_[TypeDock]) return true;
        return false;
    }

    // The first mapped window of type desktop, 0 when there is none.
    uint64_t desktop_window() {
        for (xcb_window_t window : client_list())
            if (has_atom(window, atoms_[WmWindowType], atoms_[TypeDesktop]) && viewable(window)) return window;
        return 0;
    }

    // _NET_WM_NAME (UTF-8), else WM_NAME; empty when the window has neither.
    std::string title(xcb_window_t window) {
        for (auto [name, type] : {std::pair{atoms_[WmName], atoms_[Utf8String]},
                                  std::pair{xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_STRING)}}) {
            auto reply = property(window, name, type, kTitleLongs);
            if (!reply || reply->format != 8 || reply->type != type) continue;
            const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
            std::string text(data, size_t(xcb_get_property_value_length(reply.get())));
            if (!text.empty()) return text;
        }
        return {};
    }

    // The folder a process works in; none when it cannot be read (another user's process).
    static std::optional<std::string> process_folder(uint32_t pid) {
        const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
        std::array<char, 4096> buffer{};
        ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n <= 0 || size_t(n) >= buffer.size()) return std::nullopt;
        return std::string(buffer.data(), size_t(n));
    }

    const Displays& displays_;
    std::mutex mutex_;
    StackKeeper keeper_;
};

}  // namespace

std::unique_ptr<DesktopShell> create_x11_desktop_shell(const Displays& displays) {
    return std::make_unique<X11DesktopShell>(displays);
}

}  // namespace zephlin::platform::linux_gtk
