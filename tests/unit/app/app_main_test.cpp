#include "app/app_main.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "support/test_support.h"

namespace zephlin {
namespace {

using testing::TempFolder;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(BrowserArguments, AutoplaySwitchIsAddedUnlessOneIsThere) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, "--autoplay-policy=no-user-gesture-required"},
        {"", "--autoplay-policy=no-user-gesture-required"},
        {"--disable-gpu", "--disable-gpu --autoplay-policy=no-user-gesture-required"},
        {"  --a --b  ", "--a --b   --autoplay-policy=no-user-gesture-required"},  // only the ends are trimmed
        {"--autoplay-policy=user-gesture-required", std::nullopt},      // any value counts: unchanged
        {" x--autoplay-policy=  ", std::nullopt},                       // not even trimmed
    };
    for (const auto& [current, expected] : cases) {
        auto result = browser_arguments_with_autoplay(current ? std::optional<std::string_view>(*current) : std::nullopt);
        EXPECT_EQ(result, expected) << current.value_or("(unset)");
        // What the web engine gets from the final arguments.
        std::string final_value = result ? *result : *current;
        EXPECT_EQ(autoplay_without_gesture(final_value), final_value.find("=no-user-gesture-required") != std::string::npos);
    }
    EXPECT_FALSE(autoplay_without_gesture("--autoplay-policy=no-user-gesture-required --autoplay-policy=x"));
}

TEST(CommandLine, AfterUpdateFlagMatchesWholeArgumentsOnly) {
    using Args = std::vector<std::string>;
    const std::pair<Args, bool> cases[] = {
        {{"/opt/zephlin"}, false},
        {{"/opt/zephlin", "--after-update"}, true},
        {{"/opt/zephlin", "--headless", "--after-update"}, true},
        {{"--after-update"}, true},  // the program's own path counts too
        {{"/opt/zephlin", "--after-update=1"}, false},
        {{"/opt/zephlin", "--After-Update"}, false},
        {{"/opt/zephlin", " --after-update"}, false},
        {{}, false},
    };
    for (const auto& [args, expected] : cases) EXPECT_EQ(launched_after_update(args), expected);
}

TEST(SingleInstance, TriesAndPauses) {
    struct Case {
        bool after_update;
        int held_for;  // tries that find the guard held
        bool runs;
        int attempts;
        int pauses;
    };
    const Case cases[] = {
        {false, 0, true, 1, 0},
        {false, 1, false, 1, 0},   // a second start: one try, no pause
        {true, 0, true, 1, 0},
        {true, 10, true, 11, 10},  // the old instance goes away after 10 tries
        {true, 59, true, 60, 59},
        {true, 1000, false, 60, 59},  // never goes away: 59 pauses of 250 ms
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.after_update << " " << c.held_for);
        int attempts = 0;
        std::vector<std::chrono::milliseconds> pauses;
        bool runs = take_single_instance_guard(
            instance_guard_tries(c.after_update),
            [&] { return ++attempts <= c.held_for ? LockAttempt::held : LockAttempt::taken; },
            [&](std::chrono::milliseconds d) { pauses.push_back(d); });
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(pauses.size(), size_t(c.pauses));
        for (auto d : pauses) EXPECT_EQ(d, 250ms);
    }
    // A guard that cannot be made lets the program run without one.
    int attempts = 0;
    EXPECT_TRUE(take_single_instance_guard(60, [&] { ++attempts; return LockAttempt::unavailable; }, [](auto) {}));
    EXPECT_EQ(attempts, 1);
}

TEST(SingleInstance, LockFileInTheRuntimeFolderOrAPrivateFallback) {
    TempFolder runtime, home;
    auto env_of = [](std::map<std::string, std::string> vars) {
        return [vars](const char* name) -> std::optional<std::string> {
            auto it = vars.find(name);
            return it == vars.end() ? std::nullopt : std::optional(it->second);
        };
    };
    EXPECT_EQ(instance_lock_path(env_of({{"XDG_RUNTIME_DIR", runtime.path()}})),
              runtime.path() / "zephlin-single-instance.lock");

    for (auto vars : {std::map<std::string, std::string>{{"HOME", home.path()}},
                      std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", ""}, {"HOME", home.path()}},
                      std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", "/no/such/folder"}, {"HOME", home.path()}}}) {
        auto path = instance_lock_path(env_of(vars));
        EXPECT_EQ(path, home.path() / ".cache" / "zephlin" / "zephlin-single-instance.lock");
        struct stat st {};
        ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST(SingleInstance, SecondLockOnTheSameFileIsHeld) {
    TempFolder runtime;
    auto path = runtime.path() / "zephlin-single-instance.lock";
    EXPECT_EQ(try_instance_lock(path), LockAttempt::taken);
    // flock locks belong to the open file: a second open in this process
    // behaves like another instance.
    EXPECT_EQ(try_instance_lock(path), LockAttempt::held);
    EXPECT_EQ(try_instance_lock(runtime.path() / "missing-folder" / "x.lock"), LockAttempt::unavailable);
    EXPECT_EQ(try_instance_lock({}), LockAttempt::unavailable);
}

}  // namespace
}  // namespace zephlin
