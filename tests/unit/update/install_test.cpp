#include "update/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/fake/fake_program_files.h"
#include "support/test_support.h"
#include "update/feed_maker.h"
#include "base/version.h"

namespace zephlin::update {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// A program folder in a temporary place with the running program in it.
struct ProgramFolder {
    testing::TempFolder temp;
    fs::path program = temp.path() / "zephlin";
    fs::path staged = temp.path() / ".zephlin-update";
    fs::path old = temp.path() / ".zephlin-old";
    platform::FakeProgramFiles files;
    std::string new_build = testing::fake_program("0.1.27");

    ProgramFolder() {
        write_text(program, testing::fake_program("0.1.26"));
        files.set_program(program);
    }
};

TEST(UpdateInstall, SwapsTheFilesAndStartsTheNewProgram) {
    ProgramFolder f;
    write_text(f.old, "left from an earlier update");
    ASSERT_TRUE(install_update(f.files, f.new_build));
    EXPECT_EQ(read_text(f.program), f.new_build);
    EXPECT_EQ(read_text(f.old), testing::fake_program("0.1.26"));
    EXPECT_FALSE(fs::exists(f.staged));
    EXPECT_EQ(fs::status(f.program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    auto starts = f.files.starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, f.program);
    EXPECT_EQ(starts[0].arguments, (std::vector<std::string>{"--after-update"}));
    EXPECT_EQ(starts[0].working_folder, f.temp.path());
    EXPECT_EQ(starts[0].bytes, f.new_build);  // the new program is what started
}

TEST(UpdateInstall, ANewProgramThatCannotStartLeavesTheOldOneInPlace) {
    ProgramFolder f;
    f.files.set_start_error("Exec format error");
    auto result = install_update(f.files, f.new_build);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "cannot start the new version: Exec format error");
    EXPECT_EQ(read_text(f.program), testing::fake_program("0.1.26"));
    EXPECT_EQ(read_text(f.staged), f.new_build);
    EXPECT_FALSE(fs::exists(f.old));
    // The next start's clean-up removes what is left.
    FakeClock clock;
    remove_update_leftovers(f.temp.path(), f.files, clock);
    EXPECT_FALSE(fs::exists(f.staged));
    EXPECT_TRUE(fs::exists(f.program));
}

TEST(UpdateInstall, FailuresBeforeTheSwapMoveNothing) {
    {  // The new file cannot be written (a folder stands where it would go).
        ProgramFolder f;
        fs::create_directories(f.staged / "in-use");
        auto result = install_update(f.files, f.new_build);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with("cannot write next to the program: ")) << result.error();
        EXPECT_EQ(read_text(f.program), testing::fake_program("0.1.26"));
        EXPECT_TRUE(f.files.starts().empty());
    }
    {  // The running program's file is gone: nothing to swap.
        ProgramFolder f;
        fs::remove(f.program);
        auto result = install_update(f.files, f.new_build);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with("cannot replace the program: ")) << result.error();
        EXPECT_FALSE(fs::exists(f.staged));
        EXPECT_TRUE(f.files.starts().empty());
    }
    {  // No folder, or no path at all.
        platform::FakeProgramFiles files;
        files.set_program(fs::path("zephlin"));
        EXPECT_EQ(install_update(files, "x").error(), "no folder");
        files.set_program(std::unexpected(std::string("No such file or directory")));
        EXPECT_EQ(install_update(files, "x").error(), "No such file or directory");
    }
}

TEST(UpdateInstall, IdleThreshold) {
    struct Case {
        std::optional<std::string> value;
        int seconds;
    };
    const Case cases[] = {{std::nullopt, 240}, {"0", 0}, {" 30\n", 30}, {"3600", 3600},
                          {"3601", 240},       {"abc", 240}, {"-1", 240}, {"", 240}};
    for (const Case& c : cases) {
        auto env = [&](const char*) { return c.value; };
        EXPECT_EQ(idle_threshold(env), std::chrono::seconds(c.seconds)) << c.value.value_or("unset");
    }
}

// The idle installer over a fake clock: `idle` answers the idle time at each look.
struct IdleRun {
    std::atomic<bool> shutting_down{false};
    FakeClock clock;
    StagedSlot slot;
    std::vector<std::string> log;
    std::vector<std::string> installed;
    std::expected<void, std::string> install_result;
    int exits = 0;
    int looks = 0;

    void run(std::function<std::optional<std::chrono::milliseconds>(int look)> idle, int max_looks,
             std::function<void(int look)> before_look = nullptr) {
        clock.on_sleep([&](auto) {
            ++looks;
            if (before_look) before_look(looks);
            if (looks > max_looks) shutting_down = true;
        });
        install_when_idle(IdleInstaller{
            .shutting_down = shutting_down,
            .clock = clock,
            .threshold = std::chrono::seconds(240),
            .look_every = std::chrono::seconds(15),
            .idle_time = [&] { return idle(looks); },
            .slot = slot,
            .install = [&](std::string_view bytes) {
                installed.emplace_back(bytes);
                return install_result;
            },
            .log = [&](std::string_view line) { log.emplace_back(line); },
            .request_exit = [&] { ++exits; },
        });
    }
};

TEST(UpdateInstall, AnIdleTimeThatCannotBeReadNeverInstalls) {
    IdleRun r;
    r.slot.put({"0.1.27", "new"});
    r.run([](int) { return std::nullopt; }, 20);
    EXPECT_TRUE(r.installed.empty());
    EXPECT_TRUE(r.slot.take());  // still staged
}

TEST(UpdateInstall, InstallsTheNewestStagedUpdateOnceTheUserIsAway) {
    IdleRun r;
    r.slot.put({"0.1.27", "first"});
    // The user types for three looks; meanwhile a later check stages a newer build.
    r.run([](int look) { return std::chrono::milliseconds(look <= 3 ? 1000 : 240000); }, 20,
          [&](int look) {
              if (look == 2) r.slot.put({"0.1.28", "second"});
          });
    EXPECT_EQ(r.installed, (std::vector<std::string>{"second"}));
    EXPECT_EQ(r.log, (std::vector<std::string>{"installed 0.1.28 while idle, restarting"}));
    EXPECT_EQ(r.exits, 1);
    EXPECT_EQ(r.looks, 4);
}

TEST(UpdateInstall, AFailedIdleInstallIsLoggedAndDropped) {
    IdleRun r;
    r.install_result = std::unexpected(std::string("staged file is incomplete"));
    r.slot.put({"0.1.27", "new"});
    r.run([](int) { return std::chrono::milliseconds(600000); }, 5);
    EXPECT_EQ(r.installed.size(), 1u);
    EXPECT_EQ(r.log, (std::vector<std::string>{"idle install failed: staged file is incomplete"}));
    EXPECT_EQ(r.exits, 0);
    EXPECT_FALSE(r.slot.take());
}

TEST(UpdateInstall, GreetingInEveryLanguage) {
    const std::pair<const char*, const char*> cases[] = {
        {"en", "I just updated to v0.1.26! Click me to see what's new ✨"},
        {"zh", "我更新到 v0.1.26 啦！点我看看新本领 ✨"},
        {"zh-TW", "我更新到 v0.1.26 囉！點我看看新本領 ✨"},
        {"ja", "v0.1.26 にアップデートしたよ！クリックで新しい内容を見てね ✨"},
        {"ko", "v0.1.26(으)로 업데이트했어요! 눌러서 새 기능을 확인해 보세요 ✨"},
        {"es", "¡Me actualicé a la v0.1.26! Haz clic para ver las novedades ✨"},
        {"fr", "I just updated to v0.1.26! Click me to see what's new ✨"},
    };
    for (auto [code, text] : cases) EXPECT_EQ(greeting_text(code, "0.1.26"), text) << code;

    for (bool window : {true, false}) {
        FakeClock clock;
        std::vector<std::string> events, log;
        greet_after_update(Greeting{
            .clock = clock,
            .main_window_exists = [&] { return window; },
            .language_code = [] { return std::string("ja"); },
            .emit_updated = [&](const std::string& payload) { events.push_back(payload); },
            .log = [&](std::string_view line) { log.emplace_back(line); },
        });
        if (window) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(parse_strict(events[0])->get<std::string>(), greeting_text("ja", kVersion));
            EXPECT_EQ(log, (std::vector<std::string>{"greeted after update"}));
        } else {
            EXPECT_TRUE(events.empty());
            EXPECT_TRUE(log.empty());
        }
    }
}

}  // namespace
}  // namespace zephlin::update
