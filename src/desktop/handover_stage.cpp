#include "desktop/handover_stage.h"

#include "app/app_handle.h"
#include "app/pause_state.h"

namespace zephlin {

StageReply place_handover_stage(StageWindow& window, AppState& state, const StageRequest& request) {
    if (!request.active) {
        auto restored = restore_handover_rect(window, state);
        if (!restored) return restored.error();
        return std::monostate{};
    }
    {
        auto record = state.placement_guard.lock();
        if (record->active)
            return spec_of_stage(record->pad_left, record->pad_right, record->saved.width, record->stage.width);
    }
    if (cat_hidden(state) || state.hiding_away.load() || state.shutting_down.load() || !window.visible())
        return std::monostate{};

    auto rect = window.outer_rect();
    if (!rect) return rect.error();
    auto work = window.work_area();
    if (!work) return std::monostate{};
    auto plan = plan_stage(rect->x, rect->width, rect->height, work->left, work->width());
    if (!plan) return std::monostate{};
    if (request.prepare) return plan->spec;
    if (request.expected && !stage_spec_matches(*request.expected, plan->spec)) return std::monostate{};

    const PhysicalRect stage{rect->x - int32_t(plan->pad_left), rect->y,
                             rect->width + plan->pad_left + plan->pad_right, rect->height};
    {
        auto record = state.placement_guard.lock();
        record->active = true;
        record->saved = *rect;
        record->stage = stage;
        record->pad_left = plan->pad_left;
        record->pad_right = plan->pad_right;
    }
    auto moved = window.set_rect(stage);
    if (moved) return plan->spec;
    auto restored = restore_handover_rect(window, state);
    return restored ? moved.error() : restored.error();
}

std::expected<void, std::string> restore_handover_rect(StageWindow& window, AppState& state) {
    PhysicalRect saved;
    {
        auto record = state.placement_guard.lock();
        if (!record->active) return {};
        saved = record->saved;
    }
    auto moved = window.set_rect(saved);
    if (!moved) return moved;
    auto record = state.placement_guard.lock();
    record->program_move = PhysicalPoint{saved.x, saved.y};
    record->active = false;
    record->pad_left = record->pad_right = 0;
    return {};
}

void interrupt_handover_stage(StageWindow* window, AppState& state, AppHandle& app,
                              const std::function<void(std::string_view)>& log) {
    std::expected<void, std::string> restored;
    if (window) {
        restored = restore_handover_rect(*window, state);
    } else if (state.placement_guard.lock()->active) {
        restored = std::unexpected(std::string("the cat window is gone"));
    }
    if (!restored) {
        if (log) log("handover restore: " + restored.error());
        // A record left in force would keep every later drag from being stored.
        auto record = state.placement_guard.lock();
        record->active = false;
        record->pad_left = record->pad_right = 0;
    }
    app.emit("handover-stage-interrupted", "null");
}

}  // namespace zephlin
