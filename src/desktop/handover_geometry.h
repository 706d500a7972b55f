#pragma once
// The shift-handover stage's geometry: how far the cat window may widen on its
// work area, how the extra width splits into a left and a right pad, and the
// proportions (`StageSpec`) the page lays its scene out by.
//
// Everything here is physical pixels and plain arithmetic; the window work
// lives in handover_stage.

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"

namespace zephlin {

struct StageSpec {
    double pad_left_ratio = 0;
    double pad_right_ratio = 0;
    double width_ratio = 1;
    bool enter_right = false;  // "entrySide": "right" when more was added on the right
    bool operator==(const StageSpec&) const = default;
};

struct StagePlan {
    uint32_t pad_left = 0;
    uint32_t pad_right = 0;
    StageSpec spec;
    bool operator==(const StagePlan&) const = default;
};

// The stage for a window at x with outer size w x h on a work area starting at
// work_left, work_width wide. None when there is no room, the window is empty
// or the numbers leave 32 bits.
std::optional<StagePlan> plan_stage(int32_t x, uint32_t w, uint32_t h, int32_t work_left, int32_t work_width);

// The stage in force (its StageSpec), from its pads and the saved and stage widths.
StageSpec spec_of_stage(uint32_t pad_left, uint32_t pad_right, uint32_t saved_width, uint32_t stage_width);

// Same entry side and every ratio within 1e-12.
bool stage_spec_matches(const StageSpec& expected, const StageSpec& measured);

// {"padLeftRatio","padRightRatio","widthRatio","entrySide"} in that order.
std::string stage_spec_json(const StageSpec& spec);
// From the dispatcher's normalised object (three numbers, "left" or "right").
std::optional<StageSpec> stage_spec_from_json(const Json& value);

}  // namespace zephlin
