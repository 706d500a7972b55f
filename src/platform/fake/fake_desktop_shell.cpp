#include "platform/fake/fake_desktop_shell.h"

namespace zephlin::platform {

std::expected<DesktopScan, std::string> FakeDesktopShell::scan_desktop_icons() {
    std::lock_guard lock(mutex_);
    ++scans_;
    return scan_;
}

std::expected<std::vector<FolderWindow>, std::string> FakeDesktopShell::folder_windows() {
    std::lock_guard lock(mutex_);
    return windows_;
}

std::optional<uint64_t> FakeDesktopShell::foreground_window() {
    std::lock_guard lock(mutex_);
    return foreground_;
}

std::optional<VisibleView> FakeDesktopShell::window_really_visible(uint64_t top, uint64_t) {
    std::lock_guard lock(mutex_);
    auto it = views_.find(top);
    return it == views_.end() ? std::nullopt : it->second;
}

bool FakeDesktopShell::window_exists(uint64_t window) {
    std::lock_guard lock(mutex_);
    if (window == 0) return false;
    if (views_.contains(window)) return true;
    return scan_ && scan_->desktop_root == window;
}

bool FakeDesktopShell::stack_above_desktop(uint64_t window, uint64_t desktop) {
    std::lock_guard lock(mutex_);
    restacks_.push_back({window, desktop});
    return true;
}

bool FakeDesktopShell::keep_stacked(uint64_t window, uint64_t anchor) {
    std::lock_guard lock(mutex_);
    kept_[window] = anchor;
    return true;
}

void FakeDesktopShell::stop_keeping(uint64_t window) {
    std::lock_guard lock(mutex_);
    kept_.erase(window);
}

void FakeDesktopShell::set_scan(std::expected<DesktopScan, std::string> scan) {
    std::lock_guard lock(mutex_);
    scan_ = std::move(scan);
}

void FakeDesktopShell::set_folder_windows(std::expected<std::vector<FolderWindow>, std::string> windows) {
    std::lock_guard lock(mutex_);
    windows_ = std::move(windows);
}

void FakeDesktopShell::set_foreground(std::optional<uint64_t> window) {
    std::lock_guard lock(mutex_);
    foreground_ = window;
}

void FakeDesktopShell::set_view(uint64_t top, std::optional<VisibleView> view) {
    std::lock_guard lock(mutex_);
    views_[top] = view;
}

void FakeDesktopShell::remove_window(uint64_t window) {
    std::lock_guard lock(mutex_);
    views_.erase(window);
}

std::vector<FakeDesktopShell::Restack> FakeDesktopShell::restacks() const {
    std::lock_guard lock(mutex_);
    return restacks_;
}

std::map<uint64_t, uint64_t> FakeDesktopShell::kept() const {
    std::lock_guard lock(mutex_);
    return kept_;
}

int FakeDesktopShell::scan_count() const {
    std::lock_guard lock(mutex_);
    return scans_;
}

}  // namespace zephlin::platform
