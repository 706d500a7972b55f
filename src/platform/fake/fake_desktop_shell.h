#pragma once
// A scripted desktop shell for tests and the headless program: the scan, the file windows,
// the foreground window and the views on screen are what the test sets; restacking is
// recorded.

#include <map>
#include <mutex>

#include "platform/desktop_shell.h"

namespace zephlin::platform {

class FakeDesktopShell : public DesktopShell {
public:
    std::expected<DesktopScan, std::string> scan_desktop_icons() override;
    std::expected<std::vector<FolderWindow>, std::string> folder_windows() override;
    std::optional<uint64_t> foreground_window() override;
    std::optional<VisibleView> window_really_visible(uint64_t top, uint64_t view) override;
    bool window_exists(uint64_t window) override;
    bool stack_above_desktop(uint64_t window, uint64_t desktop) override;
    bool keep_stacked(uint64_t window, uint64_t anchor) override;
    void stop_keeping(uint64_t window) override;

    // Test side. Without a scan set, the desktop shell is unavailable.
    void set_scan(std::expected<DesktopScan, std::string> scan);
    void set_folder_windows(std::expected<std::vector<FolderWindow>, std::string> windows);
    void set_foreground(std::optional<uint64_t> window);
    // A window shown with this view rectangle (none: not on screen); it exists either way.
    void set_view(uint64_t top, std::optional<VisibleView> view);
    void remove_window(uint64_t window);
    struct Restack {
        uint64_t window = 0;
        uint64_t anchor = 0;
        bool operator==(const Restack&) const = default;
    };
    std::vector<Restack> restacks() const;  // stack_above_desktop calls, in order
    // The windows kept in place now, with their anchors (0: above every managed window).
    std::map<uint64_t, uint64_t> kept() const;
    int scan_count() const;

private:
    mutable std::mutex mutex_;
    std::expected<DesktopScan, std::string> scan_ = std::unexpected(std::string("no desktop shell"));
    std::expected<std::vector<FolderWindow>, std::string> windows_ = std::vector<FolderWindow>{};
    std::optional<uint64_t> foreground_;
    std::map<uint64_t, std::optional<VisibleView>> views_;
    std::vector<Restack> restacks_;
    std::map<uint64_t, uint64_t> kept_;
    int scans_ = 0;
};

}  // namespace zephlin::platform
