// The handover commands as the cat page calls them, on the program set up over the fake platform.

#include <gtest/gtest.h>

#include <thread>

#include "app/app_state.h"
#include "app/setup.h"
#include "base/base64.h"
#include "commands/dispatcher.h"
#include "desktop/handover_audio.h"
#include "shell/shell_fixture.h"
#include "support/set_up_program.h"

namespace zephlin {
namespace {

namespace fs = std::filesystem;
using shell::testing::ShellFixture;

struct HandoverProgram : testing::SetUpProgram {

    // Calls a command and runs the main loop until the page has its answer.
    shell::testing::Answer call(const std::string& window, const std::string& name, Json args = Json::object()) {
        uint64_t id = f.next_id + 1;
        auto answer = f.call(window, name, std::move(args));
        for (int i = 0; !answer && i < 500; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            f.fake->run_pending();
            answer = f.answer_for(window, id);
        }
        EXPECT_TRUE(answer) << name;
        return answer.value_or(shell::testing::Answer{false, "no answer"});
    }
};

TEST(HandoverCommands, TheStageWidensTheDockedCatAndPutsItBack) {
    HandoverProgram p;
    auto& main = *p.f.fake->window("main");
    ASSERT_EQ(main.state().outer_position, (platform::Point{1500, 638}));  // docked, 24 px of room on the right

    auto prepared = p.call("main", "set_handover_stage", {{"active", true}, {"prepare", true}});
    ASSERT_TRUE(prepared.ok) << prepared.value;
    EXPECT_EQ(prepared.value, Json::parse(R"({"padLeftRatio":1.2904040404040404,"padRightRatio":0.06060606060606061,
                                             "widthRatio":2.351010101010101,"entrySide":"left"})"));

    auto applied = p.call("main", "set_handover_stage", {{"active", true}, {"expected", prepared.value}});
    EXPECT_EQ(applied.value, prepared.value);
    EXPECT_EQ(main.state().outer_position, (platform::Point{1500 - 511, 638}));
    EXPECT_EQ(main.state().outer_size.width, 396 + 535);

    auto ended = p.call("main", "set_handover_stage", {{"active", false}});
    EXPECT_TRUE(ended.ok);
    EXPECT_TRUE(ended.value.is_null());
    EXPECT_EQ(main.state().outer_position, (platform::Point{1500, 638}));
    EXPECT_EQ(main.state().outer_size.width, 396);
}

TEST(HandoverCommands, TheCallSoundIsReadBackOnlyFromItsOwnFile) {
    HandoverProgram p;
    auto read = [&](const std::string& window) { return p.call(window, "handover_audio_read"); };
    EXPECT_EQ(read("main").value, "read");  // nothing stored

    const std::string name = "shift-handover-audio-" + std::string(64, 'e') + ".ogg";
    const std::string clip = "OggS" + std::string(40, '\x02');
    testing::write_text(p.dir / name, clip);
    p.app->managed_state()->shared_settings->write()->shiftHandoverAudio = name;
    auto answer = read("main");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, "data:audio/ogg;base64," + base64_encode(clip));
    EXPECT_EQ(read("settings").value, answer.value);

    // A hand-edited setting naming another file reads nothing.
    testing::write_text(p.dir / "settings.json.ogg", clip);
    p.app->managed_state()->shared_settings->write()->shiftHandoverAudio = "../" + name;
    EXPECT_EQ(read("main").value, "read");
}

}  // namespace
}  // namespace zephlin
