#pragma once
// The overlay pages' two commands: `hide_seek_ready` (an overlay page can draw: send both
// overlays again) and `hide_seek_press` (a press on the folder cat begins or ends).

#include <functional>
#include <memory>
#include <optional>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "base/clock.h"

namespace zephlin {
namespace commands {
class Dispatcher;
}

struct HideSeekCommandLinks {
    std::shared_ptr<AppState> state;
    Clock& clock;
    // The cursor through the pause rules (none while paused or shutting down).
    std::function<std::optional<PhysicalPoint>()> cursor;
};

void register_hide_seek_commands(commands::Dispatcher& dispatcher, HideSeekCommandLinks links);

}  // namespace zephlin
