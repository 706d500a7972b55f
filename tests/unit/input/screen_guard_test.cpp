#include <gtest/gtest.h>

#include "input/screen_guard.h"
#include "platform/fake/fake_input.h"

namespace zephlin {
namespace {

using platform::ForegroundWindow;
using platform::Rect;

TEST(FullScreen, WhatCountsAsCoveringTheCatsMonitor) {
    const std::vector<platform::Monitor> monitors = {{"A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true},
                                                     {"B", {1920, 0, 4480, 1440}, {1920, 0, 4480, 1400}, 96, false}};
    const Rect cat{1400, 600, 1796, 1002};
    auto fg = [](Rect r) { return ForegroundWindow{.id = 5, .rect = r}; };
    struct Case {
        const char* what;
        ForegroundWindow window;
        bool covers;
    };
    const Case cases[] = {
        {"borderless video on the cat's monitor", fg({0, 0, 1920, 1080}), true},
        {"2 px overhang on every side", fg({-2, -2, 1922, 1082}), true},
        {"3 px off on one side", fg({-3, 0, 1920, 1080}), false},
        {"the same window on the other monitor", fg({1920, 0, 4480, 1440}), false},
        {"a window covering only the work area", fg({0, 0, 1920, 1040}), false},
        {"maximised with a title bar", ForegroundWindow{.id = 5, .maximized_with_caption = true, .rect = Rect{0, 0, 1920, 1080}}, false},
        {"the program's own window", ForegroundWindow{.id = 5, .own_process = true, .rect = Rect{0, 0, 1920, 1080}}, false},
        {"the desktop", ForegroundWindow{.id = 5, .shell = true, .rect = Rect{0, 0, 1920, 1080}}, false},
        {"minimised", ForegroundWindow{.id = 5, .minimized = true, .rect = Rect{0, 0, 1920, 1080}}, false},
        {"no rectangle", ForegroundWindow{.id = 5}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(covers_cat_monitor(c.window, cat, monitors), c.covers) << c.what;
    EXPECT_FALSE(covers_cat_monitor(fg({0, 0, 1920, 1080}), std::nullopt, monitors)) << "the cat window unknown";
}

TEST(GameGuard, ExecutableNamesFromPathsAndCommandLines) {
    struct Case {
        std::string_view path;
        std::string_view base;
    };
    const Case cases[] = {
        {"/usr/bin/cs2.exe", "cs2.exe"},
        {"C:\\Games\\Dota 2\\dota2.exe", "dota2.exe"},
        {"Z:\\home\\u/League of Legends.exe", "League of Legends.exe"},
        {"plain", "plain"},
        {"/trailing/", ""},
        {"", ""},
        {std::string_view("/bin/a\0/b", 9), "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(executable_base_name(c.path), c.base) << c.path;
}

TEST(GameGuard, ListedGamesMatchWithoutRegardToCase) {
    EXPECT_EQ(game_executables().size(), 25u);
    EXPECT_TRUE(is_game_executable("cs2.exe"));
    EXPECT_TRUE(is_game_executable("League Of Legends.EXE"));
    EXPECT_FALSE(is_game_executable("cs2"));
    EXPECT_FALSE(is_game_executable("cs2.exe.bak"));

    platform::FakeInput input;
    input.set_process_names(std::vector<std::string>{"bash", "Xvfb"});
    EXPECT_EQ(game_verdict(&input), 0);
    input.set_process_names(std::vector<std::string>{"bash", "EldenRing.exe"});
    EXPECT_EQ(game_verdict(&input), 1);
    input.set_process_names(std::unexpected(std::string("cannot read /proc")));
    EXPECT_EQ(game_verdict(&input), 2) << "an unreadable list never starts a pause";
    EXPECT_EQ(game_verdict(nullptr), 2);
}

TEST(GameGuard, ReportsEveryCycleOnlyWhileTheEscortIsOn) {
    auto state = std::make_shared<AppState>("/nonexistent/s.json", "/nonexistent/a.json", "https://example.invalid",
                                            std::nullopt, default_settings());
    platform::FakeInput input;
    input.set_process_names(std::vector<std::string>{"cs2.exe"});
    FakeClock clock;
    std::vector<uint8_t> reports;
    int cycles = 0;
    clock.on_sleep([&](auto) {
        if (++cycles == 2) state->shared_settings->write()->auto_game_escort = false;
        if (cycles == 4) state->shutting_down.store(true);
    });
    run_game_guard(*state, &input, clock, [&](uint8_t v) { reports.push_back(v); });
    EXPECT_EQ(reports, (std::vector<uint8_t>{1, 1}));
}

}  // namespace
}  // namespace zephlin
