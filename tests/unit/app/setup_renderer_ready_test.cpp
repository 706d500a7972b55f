// The cat page's start-up handshake after setup, and the farewell acknowledgement.

#include <gtest/gtest.h>

#include <regex>

#include "app/app_state.h"
#include "app/setup.h"
#include "commands/dispatcher.h"
#include "commands/main_window_commands.h"
#include "shell/shell_fixture.h"
#include "support/set_up_program.h"

namespace zephlin {
namespace {

namespace fs = std::filesystem;
using shell::testing::ShellFixture;
using shell::testing::resolved;

TEST(RendererReady, MoodAndSleepTestVariables) {
    const std::pair<std::optional<std::string>, std::string> moods[] = {
        {std::nullopt, R"(window.__zephlinMood = {"angerSeconds":null,"zoom":1.0};)"},
        {"4.5", R"(window.__zephlinMood = {"angerSeconds":4.5,"zoom":1.0};)"},
        {"NaN", R"(window.__zephlinMood = {"angerSeconds":null,"zoom":1.0};)"},
        {"inf", R"(window.__zephlinMood = {"angerSeconds":null,"zoom":1.0};)"},
        {"4.5s", R"(window.__zephlinMood = {"angerSeconds":null,"zoom":1.0};)"},
        {" 4.5", R"(window.__zephlinMood = {"angerSeconds":null,"zoom":1.0};)"},
        {"0x10", R"(window.__zephlinMood = {"angerSeconds":null,"zoom":1.0};)"},
        {"-2e1", R"(window.__zephlinMood = {"angerSeconds":-20.0,"zoom":1.0};)"},
    };
    for (const auto& [value, script] : moods) EXPECT_EQ(mood_script(value, 1.0), script) << value.value_or("unset");
    EXPECT_EQ(mood_script(std::nullopt, 0.45), R"(window.__zephlinMood = {"angerSeconds":null,"zoom":0.45};)");

    const std::pair<std::optional<std::string>, uint64_t> sleeps[] = {
        {"45", 45000}, {"1", 1000}, {"3600", 3600000}, {"0", 1800000}, {"3601", 1800000}, {"+5", 1800000},
        {" 5", 1800000}, {"", 1800000}, {std::nullopt, 1800000}, {"99999999999999999999999", 1800000},
        {"00045", 45000}, {"18446744073709551616", 1800000},
    };
    for (const auto& [value, ms] : sleeps) EXPECT_EQ(sleep_idle_ms(value), ms) << value.value_or("unset");
}

struct ProgramFixture : testing::SetUpProgram {

    void listen(const std::vector<std::string>& events) {
        int id = 1;
        for (const auto& e : events)
            EXPECT_EQ(f.call("main", std::string(shell::kOpListen), Json{{"event", e}, {"id", id}}), resolved(id)), ++id;
    }
    std::vector<std::string> event_names() {
        std::vector<std::string> out;
        for (auto& [ids, message] : f.events("main")) out.push_back(message["event"]);
        return out;
    }
};

TEST(RendererReady, SendsThePagesFirstEventsAndMarksReferralsReady) {
    ProgramFixture p;
    p.listen({"privacy-guard", "hide-seek", "skin", "preset", "init", "music-beat", "desktop-hidden"});
    p.f.page("main").clear_evaluated();

    EXPECT_EQ(p.f.call("main", "renderer_ready"), resolved(nullptr));

    std::vector<std::string> mood;
    for (const auto& script : p.f.page("main").evaluated())
        if (script.starts_with("window.__zephlinMood")) mood.push_back(script);
    EXPECT_EQ(mood, std::vector<std::string>{R"(window.__zephlinMood = {"angerSeconds":null,"zoom":1.0};)"});
    EXPECT_EQ(p.event_names(),
              (std::vector<std::string>{"desktop-hidden", "privacy-guard", "hide-seek", "preset", "init", "music-beat"}));

    Json init;
    for (auto& [ids, message] : p.f.events("main"))
        if (message["event"] == "init") init = message["payload"];
    EXPECT_EQ(init["sleepIdleMs"], 1800000);
    EXPECT_EQ(init["preset"], 4);
    EXPECT_TRUE(init["bubble"].is_null());
    EXPECT_EQ(init["opacity"], 1.0);
    EXPECT_EQ(init["nametag"]["lang"], "en");
    EXPECT_EQ(init["mysteryBox"]["nextMilestone"], 300);
    EXPECT_EQ(init["mysteryBox"]["totalItems"], 35);
    EXPECT_EQ(init.size(), 20u);
    EXPECT_TRUE(p.app->managed_state()->referral_runtime.lock()->ready);

    // The farewell acknowledgement.
    EXPECT_EQ(p.f.call("main", "exit_animation_done"), resolved(nullptr));
    EXPECT_TRUE(p.app->managed_state()->farewell_done);
}

}  // namespace
}  // namespace zephlin
