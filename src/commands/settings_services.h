#pragma once
// What the settings window's commands need of the world beyond the
// application handle: the displays, the cat window's rectangle, a few system
// facts and the window work they hand to the main thread. The program fills
// every member from the shell and the platform; tests replace them.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "desktop/desktop_placement.h"
#include "platform/geometry.h"

namespace zephlin {

class ObsServer;

struct SettingsServices {
    std::function<std::vector<DisplayInfo>()> displays;
    // The window "main" as a physical screen rectangle; none when it is missing.
    std::function<std::optional<platform::Rect>()> main_window_rect;
    // The fish-tank program's heartbeat is fresh.
    std::function<bool()> fish_alive;
    std::function<bool()> autostart_enabled;
    std::function<bool()> packaged;
    // Starts an OBS overlay server for the program (takes no lock).
    std::function<std::expected<std::shared_ptr<ObsServer>, std::error_code>()> start_obs;
    // Starts the short thread that re-docks the cat on the chosen display.
    std::function<void()> post_redock;
    // Brings a cat that is away hiding back (the "call the cat" message).
    std::function<void()> recall_hiding_cat;
};

}  // namespace zephlin
