#include "app/main_window_events.h"

#include <gtest/gtest.h>

#include "fake_app.h"

namespace zephlin {
namespace {

class FakeWindow : public MainWindowOps {
public:
    std::optional<PhysicalPoint> position = PhysicalPoint{0, 0};
    std::optional<double> scale = 1.0;
    std::vector<std::string> calls;
    std::optional<PhysicalPoint> outer_position() override { return position; }
    std::optional<double> scale_factor() override { return scale; }
    void set_logical_size(double w, double h) override {
        calls.push_back("size " + shortest_decimal(w) + "x" + shortest_decimal(h));
    }
    void set_zoom(double z) override { calls.push_back("zoom " + shortest_decimal(z)); }
    void evaluate_script(std::string_view script) override { calls.push_back(std::string(script)); }
};

class MainWindowEventsTest : public ::testing::Test {
protected:
    testing::FakeApp app;
    FakeWindow window;
    std::shared_ptr<AppState> state = testing::make_state();
    std::shared_ptr<SaveChannel> saves = std::make_shared<SaveChannel>();
    MainWindowContext context{&app, &window, state, saves, [](const Settings& s) {
                                  return s.size == "small" ? CatWindowSize{160, 120, 0.45}
                                                           : CatWindowSize{320, 240, 1.0};
                              }};

    void moved(int32_t x, int32_t y) {
        on_main_window_event(context, {MainWindowEvent::Kind::moved, PhysicalPoint{x, y}});
    }
    std::optional<double> stored_x() { return state->shared_settings->snapshot().x; }
};

TEST_F(MainWindowEventsTest, OnlyTheCurrentPositionOfADragIsStored) {
    window.position = PhysicalPoint{300, 200};
    moved(100, 200);  // an older event of the drag
    EXPECT_FALSE(stored_x());
    EXPECT_EQ(saves->size(), 0u);
    moved(300, 200);
    EXPECT_EQ(stored_x(), 300.0);
    EXPECT_EQ(state->shared_settings->snapshot().y, 200.0);
    EXPECT_EQ(saves->size(), 1u);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"fish wake", "fish wake"}));
}

TEST_F(MainWindowEventsTest, PositionsAreStoredInLogicalPixels) {
    window.scale = 1.5;
    window.position = PhysicalPoint{1500, -300};
    moved(1500, -300);
    EXPECT_EQ(stored_x(), 1000.0);
    EXPECT_EQ(state->shared_settings->snapshot().y, -200.0);
    window.scale.reset();  // unknown scale counts as 1
    window.position = PhysicalPoint{7, 7};
    moved(7, 7);
    EXPECT_EQ(stored_x(), 7.0);
}

TEST_F(MainWindowEventsTest, ProgramMovesAreNotTheUsersPosition) {
    state->placement_guard.lock()->program_move = PhysicalPoint{50, 60};
    window.position = PhysicalPoint{50, 60};
    moved(50, 60);
    EXPECT_FALSE(stored_x());
    EXPECT_EQ(state->placement_guard.lock()->program_move, (PhysicalPoint{50, 60}));  // the marker survives
    window.position = PhysicalPoint{70, 60};
    moved(70, 60);
    EXPECT_EQ(stored_x(), 70.0);
    EXPECT_FALSE(state->placement_guard.lock()->program_move.has_value());
}

TEST_F(MainWindowEventsTest, NothingIsStoredDuringAHandoverStageOrWithoutAPosition) {
    state->placement_guard.lock()->active = true;
    window.position = PhysicalPoint{5, 5};
    moved(5, 5);
    EXPECT_FALSE(stored_x());
    state->placement_guard.lock()->active = false;
    window.position.reset();
    moved(5, 5);
    EXPECT_FALSE(stored_x());
    EXPECT_EQ(saves->size(), 0u);
}

TEST_F(MainWindowEventsTest, ScaleChangeReappliesSizeAndZoom) {
    state->shared_settings->write()->size = "small";
    on_main_window_event(context, {MainWindowEvent::Kind::scale_factor_changed, {}});
    EXPECT_EQ(app.calls, (std::vector<std::string>{"fish wake", "handover interrupt"}));
    EXPECT_EQ(window.calls, (std::vector<std::string>{
                                "size 160x120", "zoom 0.45",
                                "if (window.__zephlinMood) window.__zephlinMood.zoom = 0.45;"}));
}

TEST_F(MainWindowEventsTest, OtherEvents) {
    on_main_window_event(context, {MainWindowEvent::Kind::resized, {}});
    on_main_window_event(context, {MainWindowEvent::Kind::close_requested, {}});
    on_main_window_event(context, {MainWindowEvent::Kind::other, {}});
    EXPECT_EQ(app.calls, (std::vector<std::string>{"fish wake", "handover interrupt"}));
    EXPECT_TRUE(window.calls.empty());
}

TEST(ZoomScript, ShortestDecimal) {
    EXPECT_EQ(zoom_script(1.0), "if (window.__zephlinMood) window.__zephlinMood.zoom = 1;");
    EXPECT_EQ(shortest_decimal(0.8), "0.8");
    EXPECT_EQ(shortest_decimal(1.25), "1.25");
}

}  // namespace
}  // namespace zephlin
