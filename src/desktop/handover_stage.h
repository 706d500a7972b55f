#pragma once
// The shift-handover stage: the cat window widened sideways for the handover
// scene and put back afterwards. The stage record lives in AppState's
// placement_guard; every function here runs on the main thread and never
// holds that lock across a window call.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/app_state.h"
#include "desktop/handover_geometry.h"
#include "platform/geometry.h"

namespace zephlin {

class AppHandle;

// The cat window as the stage sees it (physical pixels).
class StageWindow {
public:
    virtual ~StageWindow() = default;
    virtual bool visible() = 0;
    virtual std::expected<PhysicalRect, std::string> outer_rect() = 0;
    // The work area of the monitor that holds the window; none when no monitor does.
    virtual std::optional<platform::Rect> work_area() = 0;
    virtual std::expected<void, std::string> set_rect(const PhysicalRect& rect) = 0;
};

struct StageRequest {
    bool active = false;
    bool prepare = false;
    std::optional<StageSpec> expected;
};

// What the page gets: null, a spec, or an error text.
using StageReply = std::variant<std::monostate, StageSpec, std::string>;

// The body of `set_handover_stage`.
StageReply place_handover_stage(StageWindow& window, AppState& state, const StageRequest& request);

// Puts a stage window back and clears the record, marking the move as the
// program's; succeeds without a stage. A failed move keeps the record.
std::expected<void, std::string> restore_handover_rect(StageWindow& window, AppState& state);

// Ends a stage at once (window may be null when the cat window is gone). A
// failed restore is logged and the record cleared all the same, so that the
// user's drags are stored again; "handover-stage-interrupted" goes to every
// window in every case.
void interrupt_handover_stage(StageWindow* window, AppState& state, AppHandle& app,
                              const std::function<void(std::string_view)>& log);

}  // namespace zephlin
