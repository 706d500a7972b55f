#include "desktop/handover_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zephlin {

std::optional<StagePlan> plan_stage(int32_t x, uint32_t w, uint32_t h, int32_t work_left, int32_t work_width) {
    if (w == 0 || h == 0) return std::nullopt;
    // 64-bit throughout: edges near the ends of the 32-bit range must not wrap.
    const int64_t left = work_left, width = std::max<int64_t>(0, work_width);
    const int64_t room_left = std::max<int64_t>(0, int64_t(x) - left);
    const int64_t room_right = std::max<int64_t>(0, left + width - (int64_t(x) + int64_t(w)));
    if (room_left + room_right == 0) return std::nullopt;

    const int64_t extra = std::min<int64_t>(room_left + room_right, (int64_t(w) * 135 + 50) / 100);
    int64_t pad_left;
    if (6 * std::llabs(room_left - room_right) > width) {
        // Clearly lopsided: most of the extra goes where the room is.
        pad_left = room_left > room_right ? extra - extra / 10 : extra / 10;
    } else {
        pad_left = room_left >= room_right ? (extra + 1) / 2 : extra / 2;
    }
    pad_left = std::clamp(pad_left, std::max<int64_t>(0, extra - room_right), std::min(room_left, extra));
    const int64_t pad_right = extra - pad_left;

    if (int64_t(x) - pad_left < std::numeric_limits<int32_t>::min()) return std::nullopt;
    if (int64_t(w) + extra > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    if (pad_left == 0 && pad_right == 0) return std::nullopt;

    StagePlan plan;
    plan.pad_left = uint32_t(pad_left);
    plan.pad_right = uint32_t(pad_right);
    plan.spec = spec_of_stage(plan.pad_left, plan.pad_right, w, uint32_t(int64_t(w) + extra));
    return plan;
}

StageSpec spec_of_stage(uint32_t pad_left, uint32_t pad_right, uint32_t saved_width, uint32_t stage_width) {
    const double w = saved_width;
    return {pad_left / w, pad_right / w, stage_width / w, pad_left < pad_right};
}

bool stage_spec_matches(const StageSpec& expected, const StageSpec& measured) {
    auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-12; };
    return expected.enter_right == measured.enter_right && near(expected.pad_left_ratio, measured.pad_left_ratio) &&
           near(expected.pad_right_ratio, measured.pad_right_ratio) && near(expected.width_ratio, measured.width_ratio);
}

std::string stage_spec_json(const StageSpec& spec) {
    RecordWriter w;
    w.add("padLeftRatio", spec.pad_left_ratio)
        .add("padRightRatio", spec.pad_right_ratio)
        .add("widthRatio", spec.width_ratio)
        .add("entrySide", spec.enter_right ? "right" : "left");
    return w.finish();
}

std::optional<StageSpec> stage_spec_from_json(const Json& v) {
    if (!v.is_object()) return std::nullopt;
    for (const char* key : {"padLeftRatio", "padRightRatio", "widthRatio"})
        if (!v.contains(key) || !v[key].is_number()) return std::nullopt;
    if (!v.contains("entrySide") || !v["entrySide"].is_string()) return std::nullopt;
    const std::string side = v["entrySide"].get<std::string>();
    if (side != "left" && side != "right") return std::nullopt;
    return StageSpec{v["padLeftRatio"].get<double>(), v["padRightRatio"].get<double>(), v["widthRatio"].get<double>(),
                     side == "right"};
}

}  // namespace zephlin
