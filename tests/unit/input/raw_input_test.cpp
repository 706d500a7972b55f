#include <gtest/gtest.h>

#include <thread>

#include "../app/fake_app.h"
#include "input/raw_input.h"
#include "platform/fake/fake_input.h"
#include "platform/fake/fake_platform.h"

namespace zephlin {
namespace {

using platform::RawEvent;

RawEvent key(uint16_t vk, uint8_t make, bool down, uint64_t device = 1, bool e0 = false, bool e1 = false) {
    RawEvent e;
    e.kind = RawEvent::Kind::key;
    e.vk = vk;
    e.make = make;
    e.down = down;
    e.device = device;
    e.e0 = e0;
    e.e1 = e1;
    e.keycode = make + 8u;
    return e;
}

RawEvent button(uint16_t b, bool down, uint64_t device = 10) {
    RawEvent e;
    e.kind = RawEvent::Kind::button;
    e.button = b;
    e.down = down;
    e.device = device;
    return e;
}

TEST(RawInput, GenericModifiersAreSplitBySide) {
    struct Case {
        uint16_t vk;
        uint8_t make;
        bool e0, e1;
        std::optional<uint16_t> out;
    };
    const Case cases[] = {
        {0x10, 0x2A, false, false, 0xA0}, {0x10, 0x36, false, false, 0xA1}, {0x10, 0x2A, true, false, std::nullopt},
        {0x10, 0x2A, false, true, std::nullopt}, {0x10, 0x2B, false, false, std::nullopt},
        {0x11, 0x1D, false, false, 0xA2}, {0x11, 0x1D, true, false, 0xA3}, {0x11, 0x1D, false, true, std::nullopt},
        {0x12, 0x38, false, false, 0xA4}, {0x12, 0x38, true, false, 0xA5}, {0x41, 0x1E, false, false, 0x41},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_generic_key(c.vk, c.make, c.e0, c.e1), c.out) << std::hex << c.vk << " " << int(c.make);
}

class Tracker : public ::testing::Test {
protected:
    std::shared_ptr<AppState> state = testing::make_state();
    InputChannel channel{kInputChannelCapacity};
    platform::FakeInput input;
    platform::FakeDisplays displays;
    FakeClock clock;
    RawInputTracker tracker{{*state, channel, input, displays, clock}};

    void SetUp() override {
        displays.set_cursor(platform::Point{300, 400});
        input.set_focus({5, 9});
        input.set_layout(2);
        tracker.start_generation(4);
    }
    std::vector<InputMessage> sent() {
        std::vector<InputMessage> out;
        while (auto m = channel.try_recv()) out.push_back(*m);
        return out;
    }
};

TEST_F(Tracker, OnePressPerPhysicalPressWhateverTheRepeats) {
    for (int i = 0; i < 5; ++i) tracker.handle(key(0x41, 0x1E, true));
    tracker.handle(key(0x41, 0x1E, false));
    tracker.handle(key(0x41, 0x1E, true));
    tracker.handle(key(0x41, 0x1E, true, /*device=*/2));  // the same key on another keyboard
    auto messages = sent();
    ASSERT_EQ(messages.size(), 3u);
    const InputMessage& m = messages[0];
    EXPECT_EQ(m.generation, 4u);
    EXPECT_EQ(m.event.kind, InputEvent::Kind::key);
    EXPECT_EQ(m.event.vk, 0x41);
    EXPECT_EQ(m.event.scan, 0x1E);
    EXPECT_EQ(m.event.layout, 2u);
    EXPECT_EQ(m.event.focus, (platform::Focus{5, 9}));
    EXPECT_EQ(m.event.time, clock.mono_now());
}

TEST_F(Tracker, KeysThatMoveTheFocusAreNotedAsSuch) {
    input.set_key_looks(true);
    // a, Tab, Return, keypad Enter (E0), Escape, Shift, b.
    tracker.handle(key(0x41, 0x1E, true));
    tracker.handle(key(0x09, 0x0F, true));
    tracker.handle(key(0x0D, 0x1C, true));
    tracker.handle(key(0x0D, 0x1C, true, 1, true));
    tracker.handle(key(0x1B, 0x01, true));
    tracker.handle(key(0x10, 0x2A, true));
    tracker.handle(key(0x42, 0x30, true));
    EXPECT_EQ(sent().size(), 7u);
    EXPECT_EQ(input.focus_move_tickets(), (std::vector<uint64_t>{2, 3, 4, 5}));
}

TEST_F(Tracker, PauseKeyCountsEveryPressAndIgnoredReportsSendNothing) {
    tracker.handle(key(0x13, 0x1D, true, 1, false, true));
    tracker.handle(key(0x13, 0x1D, true, 1, false, true));
    tracker.handle(key(0x13, 0x1D, false, 1, false, true));
    tracker.handle(key(0x11, 0x1D, true, 1, false, true));  // Ctrl with E1: ignored
    tracker.handle(key(0x05, 0x10, true));                  // outside 8..254
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_EQ(tracker.held(), 0u);
}

TEST_F(Tracker, ButtonsAndTheLeftButtonMarker) {
    tracker.handle(button(2, true));
    tracker.handle(button(5, true));  // fourth button: tracked, not sent
    tracker.handle(button(1, true, 10));
    tracker.handle(button(1, true, 11));  // a second mouse
    EXPECT_EQ(state->left_button_held.load(), 5u);
    tracker.handle(button(1, false, 10));
    EXPECT_EQ(state->left_button_held.load(), 5u) << "the other mouse still holds its left button";
    tracker.handle(button(1, false, 11));
    EXPECT_EQ(state->left_button_held.load(), 0u);

    auto messages = sent();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].event.button, 2);
    EXPECT_FALSE(messages[0].event.point_ok);
    EXPECT_EQ(messages[1].event.button, 1);
    EXPECT_TRUE(messages[1].event.point_ok);
    EXPECT_EQ(messages[1].event.point, (platform::Point{300, 400}));
    // The watcher hears of each press sent, with its time and point, to read where it put the focus.
    auto noted = input.noted_presses();
    ASSERT_EQ(noted.size(), 3u);
    EXPECT_EQ(noted[0].first, messages[0].event.time);
    EXPECT_EQ(noted[0].second, std::nullopt);
    EXPECT_EQ(noted[1].second, (platform::Point{300, 400}));
}

TEST_F(Tracker, APressThatCameInOneBurstWithKeysCountsFromTheFirstOfThem) {
    // The X server let two keys and a press through at once (another client's grab had held
    // them): the program the keys went to may have taken the press first.
    tracker.handle(key(0x5A, 0x2C, true));
    clock.advance(std::chrono::microseconds(400));
    tracker.handle(key(0x51, 0x10, true));
    clock.advance(std::chrono::microseconds(30));
    tracker.handle(button(1, true));
    // A press a moment after a key is its own.
    clock.advance(std::chrono::milliseconds(40));
    tracker.handle(button(1, false));
    tracker.handle(button(1, true));
    auto messages = sent();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[2].event.time, messages[0].event.time);
    EXPECT_EQ(messages[3].event.time, clock.mono_now());
    EXPECT_EQ(input.noted_presses().front().first, messages[0].event.time);
}

TEST_F(Tracker, EventsCarryTheTimeTheyHappenedNotWhenTheyWereRead) {
    // The thread stalled (loading a new keymap): two keys and a press typed over 60 ms are read
    // at once, half a second later. The press read in one burst with the keys counts from the
    // first of them, as above.
    using std::chrono::milliseconds;
    const auto typed = clock.mono_now() - milliseconds(500);
    auto first = key(0x5A, 0x2C, true);
    first.at = typed;
    auto second = key(0x51, 0x10, true);
    second.at = typed + milliseconds(40);
    auto press = button(1, true);
    press.at = typed + milliseconds(60);
    for (const auto& e : {first, second, press}) tracker.handle(e);
    // Read on its own, a press keeps its time.
    clock.advance(milliseconds(40));
    tracker.handle(button(1, false));
    press.at = typed + milliseconds(100);
    tracker.handle(press);
    auto messages = sent();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].event.time, typed);
    EXPECT_EQ(messages[1].event.time, typed + milliseconds(40));
    EXPECT_EQ(messages[2].event.time, typed);
    EXPECT_EQ(messages[3].event.time, typed + milliseconds(100));
    EXPECT_EQ(input.noted_presses().front().first, typed);
}

TEST_F(Tracker, UnpluggingAMouseReleasesWhatItHeld) {
    tracker.handle(button(1, true, 10));
    tracker.handle(key(0x41, 0x1E, true, 10));
    tracker.device_removed(10);
    EXPECT_EQ(state->left_button_held.load(), 0u);
    EXPECT_EQ(tracker.held(), 0u);
    tracker.handle(key(0x41, 0x1E, true, 10));
    EXPECT_EQ(sent().size(), 3u) << "the key counts again after the device came back";
}

TEST_F(Tracker, ANewGenerationForgetsHeldKeysAndPausedOnesSendNothing) {
    tracker.handle(key(0x41, 0x1E, true));
    tracker.start_generation(5);  // paused
    tracker.handle(key(0x42, 0x30, true));
    tracker.start_generation(6);
    tracker.handle(key(0x41, 0x1E, true));  // still held across the pause: its next repeat counts once
    tracker.handle(key(0x41, 0x1E, true));
    auto messages = sent();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].generation, 6u);
}

TEST_F(Tracker, AFullChannelDropsInsteadOfWaiting) {
    InputChannel small(2);
    RawInputTracker t({*state, small, input, displays, clock});
    t.start_generation(0);
    for (uint8_t make = 0x10; make < 0x15; ++make) t.handle(key(0x41, make, true));
    EXPECT_EQ(small.size(), 2u);
}

TEST(RawInputThread, RegistrationFollowsThePauseGeneration) {
    auto state = testing::make_state();
    platform::FakeInput input;
    platform::FakeDisplays displays;
    FakeClock clock;
    auto channel = std::make_shared<InputChannel>(kInputChannelCapacity);
    std::vector<std::string> lines;
    std::vector<bool> selected;
    int calls = 0;
    input.set_select_error("device busy");
    input.on_next([&] {
        selected.push_back(input.selected());
        switch (++calls) {
            case 3: input.set_select_error(std::nullopt); clock.advance(std::chrono::seconds(1)); break;
            case 5: input.push(key(0x41, 0x1E, true)); break;
            case 7: state->pause_epoch.store(1); break;
            case 9: input.push(key(0x42, 0x30, true)); break;   // while paused
            case 10: state->pause_epoch.store(2); break;
            case 13: state->shutting_down.store(true); break;
        }
    });
    run_raw_input_thread({*state, channel, &input, displays, clock, [&](std::string_view l) { lines.emplace_back(l); }});

    EXPECT_EQ(lines, std::vector<std::string>{"Raw Input registration: device busy"}) << "retried at most once a second";
    EXPECT_FALSE(input.selected()) << "unregistered at the end";
    std::vector<uint64_t> generations;
    while (auto m = channel->try_recv()) generations.push_back(m->generation);
    EXPECT_EQ(generations, std::vector<uint64_t>{0}) << "nothing typed during the pause";
    EXPECT_FALSE(selected.at(8)) << "unregistered while paused";
    EXPECT_TRUE(selected.at(11)) << "registered again after resume";
}

TEST(RawInputThread, WithAWakeItSleepsUntilInputAndReportsMotionOnlyWhenAsked) {
    auto state = testing::make_state();
    platform::FakeInput input;
    platform::FakeDisplays displays;
    FakeClock clock;
    auto channel = std::make_shared<InputChannel>(kInputChannelCapacity);
    InputWake& wake = state->input_wake;
    int loop_wakes = 0;
    wake.set_loop([&] { ++loop_wakes; });
    std::vector<bool> watched;
    int calls = 0;
    input.on_next([&] {
        watched.push_back(input.motion_watched());
        switch (++calls) {
            case 2: wake.want_motion(); break;
            case 3: input.push(platform::RawEvent{.kind = platform::RawEvent::Kind::motion}); break;
            case 5: input.push(platform::RawEvent{.kind = platform::RawEvent::Kind::motion}); break;  // not asked for
            case 6: state->shutting_down.store(true); break;
        }
    });
    run_raw_input_thread({*state, channel, &input, displays, clock, {}, &wake});

    using std::chrono::milliseconds;
    EXPECT_EQ(input.next_timeouts(), (std::vector<milliseconds>{milliseconds(0), milliseconds(-1), milliseconds(-1),
                                                                milliseconds(-1), milliseconds(-1), milliseconds(-1)}))
        << "registers at once, then waits without a timeout";
    EXPECT_EQ(watched, (std::vector<bool>{false, false, true, false, false, false})) << "watched only until reported";
    EXPECT_EQ(loop_wakes, 3) << "armed, moved, and the thread's end";
    EXPECT_FALSE(wake.motion_watch());
    EXPECT_EQ(channel->size(), 0u) << "motion is no input event";
}

TEST(RawInputThread, NoRawInputEndsTheThreadWithOneLine) {
    auto state = testing::make_state();
    platform::FakeInput input;
    platform::FakeDisplays displays;
    input.set_open_error("no XInput2 on this X server");
    std::vector<std::string> lines;
    run_raw_input_thread({*state, std::make_shared<InputChannel>(4), &input, displays, system_clock(),
                          [&](std::string_view l) { lines.emplace_back(l); }});
    EXPECT_EQ(lines, std::vector<std::string>{"Raw Input: no XInput2 on this X server"});
}

}  // namespace
}  // namespace zephlin
