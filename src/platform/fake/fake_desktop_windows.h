#pragma once
// Scripted other windows and window geometry for tests and the headless program.

#include <atomic>
#include <map>
#include <mutex>

#include "platform/desktop_windows.h"

namespace zephlin::platform {

class FakeDesktopWindows : public DesktopWindows {
public:
    bool covered_by_other_window(Point point, const std::optional<Rect>& area, uint32_t ignored_pid) override;
    std::optional<Rect> window_rect(uint64_t handle) override;
    std::optional<Rect> client_rect_on_screen(uint64_t handle) override;
    std::optional<bool> window_shown(uint64_t handle) override;

    // Test side. Windows in stacking order; this process's pid is taken as the program's own.
    void set_windows(std::vector<ForeignWindowFacts> windows);
    struct Geometry {
        Rect outer;
        Rect client;
        bool shown = true;
    };
    void set_geometry(uint64_t handle, std::optional<Geometry> geometry);
    // How often a caller said it stopped asking for geometry.
    void stop_geometry_watch() override { ++geometry_watch_stops; }
    std::atomic<int> geometry_watch_stops{0};

private:
    std::mutex mutex_;
    std::vector<ForeignWindowFacts> windows_;
    std::map<uint64_t, Geometry> geometry_;
};

}  // namespace zephlin::platform
