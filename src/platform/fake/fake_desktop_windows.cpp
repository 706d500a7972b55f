#include "platform/fake/fake_desktop_windows.h"

#include <unistd.h>

namespace zephlin::platform {

bool FakeDesktopWindows::covered_by_other_window(Point point, const std::optional<Rect>& area, uint32_t ignored_pid) {
    std::vector<Rect> rects;
    {
        std::lock_guard lock(mutex_);
        for (const auto& w : windows_)
            if (auto r = foreign_window_rect(w, uint32_t(getpid()), ignored_pid)) rects.push_back(*r);
    }
    return any_covers(rects, point, area);
}

std::optional<Rect> FakeDesktopWindows::window_rect(uint64_t handle) {
    std::lock_guard lock(mutex_);
    auto it = geometry_.find(handle);
    if (it == geometry_.end()) return std::nullopt;
    return it->second.outer;
}

std::optional<Rect> FakeDesktopWindows::client_rect_on_screen(uint64_t handle) {
    std::lock_guard lock(mutex_);
    auto it = geometry_.find(handle);
    if (it == geometry_.end()) return std::nullopt;
    return it->second.client;
}

std::optional<bool> FakeDesktopWindows::window_shown(uint64_t handle) {
    std::lock_guard lock(mutex_);
    auto it = geometry_.find(handle);
    if (it == geometry_.end()) return std::nullopt;
    return it->second.shown;
}

void FakeDesktopWindows::set_windows(std::vector<ForeignWindowFacts> windows) {
    std::lock_guard lock(mutex_);
    windows_ = std::move(windows);
}

void FakeDesktopWindows::set_geometry(uint64_t handle, std::optional<Geometry> geometry) {
    std::lock_guard lock(mutex_);
    if (geometry) geometry_[handle] = *geometry;
    else geometry_.erase(handle);
}

}  // namespace zephlin::platform
