#pragma once
// The cat's main loop on the fake platform with a fake clock: the wait for
// the next message moves the clock instead of sleeping.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../app/fake_app.h"
#include "input/input_loop.h"
#include "platform/fake/fake_input.h"
#include "platform/fake/fake_platform.h"
#include "rewards/activity.h"

namespace zephlin::testing {

class FakeCatWindow : public CatWindowView {
public:
    std::optional<platform::Point> position = platform::Point{100, 200};
    std::optional<double> scale = 1.0;
    uint64_t handle = 77;
    bool dragging = false;
    std::vector<std::string> scripts;
    std::optional<platform::Point> outer_position() override { return position; }
    std::optional<double> scale_factor() override { return scale; }
    std::optional<uint64_t> native_handle() override { return handle; }
    bool move_dragging() override { return dragging; }
    void evaluate(const std::string& script) override { scripts.push_back(script); }
};

class RecordingRewards : public RewardsHandover {
public:
    std::vector<uint64_t> credited;
    std::vector<uint64_t> box_totals;
    void credit_copper(uint64_t amount, bool) override { credited.push_back(amount); }
    bool credits_copper() const override { return true; }
    void mystery_box_updated(const MysteryBoxState&, uint64_t total) override { box_totals.push_back(total); }
};

class LoopFixture : public ::testing::Test {
protected:
    static constexpr platform::Focus kEditor{7, 1};

    FakeClock clock;
    std::shared_ptr<AppState> state;
    FakeApp app;
    platform::FakeInput input;
    platform::FakeDisplays displays;
    std::shared_ptr<InputChannel> channel = std::make_shared<InputChannel>(kInputChannelCapacity);
    std::shared_ptr<FakeCatWindow> window = std::make_shared<FakeCatWindow>();
    RecordingRewards rewards;
    CopperPool copper;
    std::vector<Settings> saves;
    int fullscreen_posts = 0;
    uint64_t millis = 1'000'000;
    std::unique_ptr<CatMainLoop> loop;
    bool use_wake = false;                       // start() hands the loop the state's InputWake
    std::vector<std::chrono::milliseconds> waits;  // every wait's timeout
    std::map<std::string, std::string> env;         // the loop's environment

    explicit LoopFixture(Settings settings = default_settings(), std::filesystem::path folder = "/nonexistent") {
        state = std::make_shared<AppState>(folder / "settings.json", folder / "activity.json", "https://example.invalid",
                                           std::nullopt, std::move(settings));
        *state->activity_totals.lock() = std::make_shared<Totals>();
        app.state = state;
        displays.set_monitors({{"A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true}});
        displays.set_cursor(platform::Point{500, 500});
        input.set_focus(kEditor);
    }

    void start() {
        InputLoopDeps deps{
            .app = app,
            .state = *state,
            .channel = channel,
            .window = window,
            .input = &input,
            .displays = displays,
            .clock = clock,
            .env = [this](const char* name) -> std::optional<std::string> {
                auto it = env.find(name);
                if (it == env.end()) return std::nullopt;
                return it->second;
            },
            .post_fullscreen_change = [this] { ++fullscreen_posts; },
            .start_thread = [](std::function<void()> work) { work(); },
            .wait = [this](std::chrono::milliseconds timeout) {
                waits.push_back(timeout);
                clock.advance(timeout);
                return channel->try_recv();
            },
            .save_settings = [this](const Settings& s) {
                saves.push_back(s);
                return true;
            },
            .now_millis = [this] { return millis; },
            .today = [] { return 20000; },
            .rewards = &rewards,
            .copper = &copper,
            .wake = use_wake ? &state->input_wake : nullptr,
        };
        loop = std::make_unique<CatMainLoop>(std::move(deps));
    }

    void passes(int n) {
        for (int i = 0; i < n; ++i) loop->pass();
    }

    // `ticket`: one the raw input thread was given earlier; by default it asks for one now.
    void push_key(uint16_t vk, uint32_t keycode, std::optional<uint64_t> generation = std::nullopt,
                  std::optional<uint64_t> ticket = std::nullopt) {
        InputEvent e;
        e.kind = InputEvent::Kind::key;
        e.time = clock.mono_now();
        e.layout = 1;
        e.focus = input.foreground_focus();
        e.vk = vk;
        e.keycode = keycode;
        if (state->shared_settings->read()->password_privacy) e.ticket = ticket ? *ticket : input.note_key(false);
        channel->try_send({e, generation.value_or(state->pause_epoch.load())});
    }

    // The watcher's news of the editor, no password field, with its last look for keys; then
    // `n` passes.
    // Keys typed into the editor ("a" and "b") wait for the watcher's looks.
    void keys_wait_for_looks_in_the_editor() {
        input.set_key_text(39, 1, "b");
        input.set_key_looks(true);
        input.set_password_snapshot(platform::PasswordSnapshot{kEditor, kNotPassword});
        passes(2);
    }

    void look_for_keys(const platform::KeyCheck& look, int n) {
        platform::PasswordSnapshot snapshot{kEditor, kNotPassword};
        snapshot.key_check = look;
        input.set_password_snapshot(snapshot);
        passes(n);
    }

    void push_click(uint16_t button, std::optional<platform::Point> point) {
        InputEvent e;
        e.kind = InputEvent::Kind::mouse;
        e.time = clock.mono_now();
        e.button = button;
        e.point = point.value_or(platform::Point{});
        e.point_ok = point.has_value();
        channel->try_send({e, state->pause_epoch.load()});
    }

    // The payloads of one page event, in order.
    std::vector<std::string> emitted(const std::string& event) const {
        std::vector<std::string> out;
        std::string prefix = "emit " + event + " ";
        for (const auto& call : app.calls)
            if (call.rfind(prefix, 0) == 0) out.push_back(call.substr(prefix.size()));
        return out;
    }

    Counts all_counts() { return (*state->activity_totals.lock())->all; }

    void set(std::function<void(Settings&)> change) { change(*state->shared_settings->write()); }
};

}  // namespace zephlin::testing
