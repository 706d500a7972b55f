#include "desktop/handover_stage.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/fake_app.h"
#include "desktop/handover_geometry.h"

namespace zephlin {
namespace {

using testing::FakeApp;
using testing::make_state;

TEST(HandoverGeometry, PadsAndSpecForTheRoomAround) {
    struct Case {
        const char* name;
        int32_t x;
        uint32_t w;
        int32_t work_left, work_width;
        std::optional<std::pair<uint32_t, uint32_t>> pads;  // none: no stage
        bool enter_right = false;
    };
    const Case cases[] = {
        {"2,000 px each side: even split, odd pixel left", 2000, 396, 0, 4396, {{268, 267}}},
        {"bottom right corner: 90 % left, raised to fit the 24 px on the right", 1500, 396, 0, 1920, {{511, 24}}},
        {"bottom left corner, mirrored", 24, 396, 0, 1920, {{24, 511}}, true},
        {"balanced though the right has more: equal pads enter left", 1000, 394, 0, 2494, {{266, 266}}},
        {"right room a little larger, not lopsided: odd pixel right", 1000, 395, 0, 2496, {{266, 267}}, true},
        {"lopsided to the right: 10 % left", 100, 396, 0, 1920, {{53, 482}}, true},
        {"negative origin", -2396, 396, -4396, 4396, {{268, 267}}},
        {"flush against both edges", 0, 1920, 0, 1920, std::nullopt},
        {"outside its work area on both sides", -10, 2000, 0, 1920, std::nullopt},
        {"zero-width window", 500, 0, 0, 1920, std::nullopt},
        {"stage wider than 32 bits", std::numeric_limits<int32_t>::max(), 4000000000u,
         std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), std::nullopt},
    };
    for (const auto& c : cases) {
        auto plan = plan_stage(c.x, c.w, 402, c.work_left, c.work_width);
        ASSERT_EQ(plan.has_value(), c.pads.has_value()) << c.name;
        if (!plan) continue;
        EXPECT_EQ(std::make_pair(plan->pad_left, plan->pad_right), *c.pads) << c.name;
        EXPECT_EQ(plan->spec.enter_right, c.enter_right) << c.name;
        EXPECT_DOUBLE_EQ(plan->spec.pad_left_ratio, double(c.pads->first) / c.w) << c.name;
        EXPECT_DOUBLE_EQ(plan->spec.width_ratio, double(c.w + c.pads->first + c.pads->second) / c.w) << c.name;
    }
    EXPECT_FALSE(plan_stage(500, 396, 0, 0, 1920));  // zero height
}

TEST(HandoverGeometry, SpecMatchingAndItsJson) {
    StageSpec spec = plan_stage(2000, 396, 402, 0, 4396)->spec;
    StageSpec near = spec;
    near.width_ratio += 1e-13;
    StageSpec off = spec;
    off.pad_left_ratio += 1e-11;
    StageSpec side = spec;
    side.enter_right = true;
    EXPECT_TRUE(stage_spec_matches(near, spec));
    EXPECT_FALSE(stage_spec_matches(off, spec));
    EXPECT_FALSE(stage_spec_matches(side, spec));

    EXPECT_EQ(stage_spec_json({0.5, 0.25, 1.75, true}),
              R"({"padLeftRatio":0.5,"padRightRatio":0.25,"widthRatio":1.75,"entrySide":"right"})");
    EXPECT_EQ(stage_spec_from_json(Json::parse(stage_spec_json(spec))), spec);
    EXPECT_FALSE(stage_spec_from_json(Json(nullptr)));
    EXPECT_FALSE(stage_spec_from_json(Json{{"padLeftRatio", 1}, {"padRightRatio", 1}, {"widthRatio", 3},
                                           {"entrySide", "up"}}));
}

// A cat window on a 1920-wide work area that moves when told, or refuses to.
class FakeStageWindow : public StageWindow {
public:
    PhysicalRect rect{1000, 600, 396, 402};
    platform::Rect work{0, 0, 1920, 1040};
    bool shown = true;
    bool fail_moves = false;
    std::vector<PhysicalRect> moves;

    bool visible() override { return shown; }
    std::expected<PhysicalRect, std::string> outer_rect() override { return rect; }
    std::optional<platform::Rect> work_area() override { return work; }
    std::expected<void, std::string> set_rect(const PhysicalRect& r) override {
        if (fail_moves) return std::unexpected(std::string("window refused"));
        moves.push_back(r);
        rect = r;
        return {};
    }
};

StageRequest prepare() { return {true, true, std::nullopt}; }
StageRequest apply(std::optional<StageSpec> expected) { return {true, false, expected}; }
StageRequest end() { return {false, false, std::nullopt}; }

TEST(HandoverStage, PrepareThenApplyWidensAndRestoringPutsTheWindowBack) {
    auto state = make_state();
    FakeStageWindow window;
    StageReply first = place_handover_stage(window, *state, prepare());
    StageReply second = place_handover_stage(window, *state, prepare());
    ASSERT_TRUE(std::holds_alternative<StageSpec>(first));
    EXPECT_EQ(first, second);
    EXPECT_TRUE(window.moves.empty());

    StageReply applied = place_handover_stage(window, *state, apply(std::get<StageSpec>(first)));
    EXPECT_EQ(applied, first);
    ASSERT_EQ(window.moves.size(), 1u);
    const PhysicalRect stage = window.moves[0];
    EXPECT_EQ(stage.width, 396u + 535u);
    EXPECT_EQ(stage.x, 1000 - int32_t(state->placement_guard.lock()->pad_left));
    EXPECT_TRUE(state->placement_guard.lock()->active);

    // While the stage is in force the StageSpec in force is answered and nothing widens further.
    EXPECT_EQ(place_handover_stage(window, *state, apply(std::nullopt)), first);
    EXPECT_EQ(place_handover_stage(window, *state, prepare()), first);
    EXPECT_EQ(window.moves.size(), 1u);

    EXPECT_TRUE(std::holds_alternative<std::monostate>(place_handover_stage(window, *state, end())));
    EXPECT_EQ(window.rect, (PhysicalRect{1000, 600, 396, 402}));
    auto record = state->placement_guard.lock();
    EXPECT_FALSE(record->active);
    EXPECT_EQ(record->program_move, (PhysicalPoint{1000, 600}));  // the move back is not the user's
}

TEST(HandoverStage, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(FakeStageWindow&, AppState&)> arrange;
    };
    const Case cases[] = {
        {"cat hidden by the user", [](FakeStageWindow&, AppState& s) { s.hidden_by_user = true; }},
        {"away hiding", [](FakeStageWindow&, AppState& s) { s.hiding_away = true; }},
        {"shutting down", [](FakeStageWindow&, AppState& s) { s.shutting_down = true; }},
        {"window not visible", [](FakeStageWindow& w, AppState&) { w.shown = false; }},
        {"no room", [](FakeStageWindow& w, AppState&) { w.work = {1000, 0, 1396, 1040}; }},
    };
    for (const auto& c : cases) {
        auto state = make_state();
        FakeStageWindow window;
        c.arrange(window, *state);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(place_handover_stage(window, *state, prepare()))) << c.name;
        EXPECT_TRUE(std::holds_alternative<std::monostate>(place_handover_stage(window, *state, apply(std::nullopt))))
            << c.name;
        EXPECT_TRUE(window.moves.empty()) << c.name;
        EXPECT_FALSE(state->placement_guard.lock()->active) << c.name;
    }

    // A spec measured before the window was dragged elsewhere no longer applies.
    auto state = make_state();
    FakeStageWindow window;
    StageSpec measured = std::get<StageSpec>(place_handover_stage(window, *state, prepare()));
    window.rect.x = 1500;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(place_handover_stage(window, *state, apply(measured))));
    EXPECT_TRUE(window.moves.empty());

    // Ending with no stage in force answers null and does nothing.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(place_handover_stage(window, *state, end())));
    EXPECT_TRUE(window.moves.empty());
    EXPECT_FALSE(state->placement_guard.lock()->program_move);
}

TEST(HandoverStage, AFailedMoveIsAnsweredWithItsError) {
    auto state = make_state();
    FakeStageWindow window;
    window.fail_moves = true;
    StageReply reply = place_handover_stage(window, *state, apply(std::nullopt));
    ASSERT_TRUE(std::holds_alternative<std::string>(reply));
    EXPECT_EQ(std::get<std::string>(reply), "window refused");
    // The restore failed too, so the record stays for a later retry.
    EXPECT_TRUE(state->placement_guard.lock()->active);
    window.fail_moves = false;
    EXPECT_TRUE(restore_handover_rect(window, *state));
    EXPECT_EQ(window.rect, (PhysicalRect{1000, 600, 396, 402}));
    EXPECT_FALSE(state->placement_guard.lock()->active);
}

TEST(HandoverStage, InterruptEmitsEveryTimeAndAFailedRestoreIsLoggedAndCleared) {
    auto state = make_state();
    FakeApp app;
    FakeStageWindow window;
    std::vector<std::string> log;
    auto logger = [&](std::string_view line) { log.emplace_back(line); };
    const std::vector<std::string> emitted{"emit handover-stage-interrupted null"};

    interrupt_handover_stage(&window, *state, app, logger);  // no stage
    EXPECT_EQ(app.calls, emitted);
    EXPECT_TRUE(window.moves.empty());

    ASSERT_TRUE(std::holds_alternative<StageSpec>(place_handover_stage(window, *state, apply(std::nullopt))));
    app.calls.clear();
    interrupt_handover_stage(&window, *state, app, logger);
    EXPECT_EQ(window.rect, (PhysicalRect{1000, 600, 396, 402}));
    EXPECT_EQ(app.calls, emitted);
    EXPECT_TRUE(log.empty());

    ASSERT_TRUE(std::holds_alternative<StageSpec>(place_handover_stage(window, *state, apply(std::nullopt))));
    window.fail_moves = true;
    app.calls.clear();
    interrupt_handover_stage(&window, *state, app, logger);
    EXPECT_EQ(log, (std::vector<std::string>{"handover restore: window refused"}));
    EXPECT_EQ(app.calls, emitted);
    // Later drags are stored again.
    EXPECT_FALSE(state->placement_guard.lock()->active);

    ASSERT_TRUE((window.fail_moves = false, std::holds_alternative<StageSpec>(
                                                place_handover_stage(window, *state, apply(std::nullopt)))));
    app.calls.clear();
    interrupt_handover_stage(nullptr, *state, app, logger);  // the window is gone
    EXPECT_EQ(log.back(), "handover restore: the cat window is gone");
    EXPECT_EQ(app.calls, emitted);
    EXPECT_FALSE(state->placement_guard.lock()->active);
}

}  // namespace
}  // namespace zephlin
