#include "base/atomic_file.h"
#include "base/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.h"

namespace zephlin {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporary) {
    TempFolder dir;
    auto target = dir.path() / "settings.json";
    ASSERT_TRUE(write_file_atomic(target, "first").has_value());
    ASSERT_TRUE(write_file_atomic(target, std::string("se\0cond", 7), ".4242.tmp").has_value());
    EXPECT_EQ(read_file(target).value(), std::string("se\0cond", 7));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "settings.json.tmp"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "settings.json.4242.tmp"));
}

TEST(AtomicFile, FailureKeepsTheOldFileAndReportsErrno) {
    TempFolder dir;
    auto target = dir.path() / "a.json";
    ASSERT_TRUE(write_file_atomic(target, "old").has_value());
    // A non-empty folder stands at the target: the rename onto it fails.
    auto folder_target = dir.path() / "busy";
    std::filesystem::create_directories(folder_target / "child");
    auto result = write_file_atomic(folder_target, "new");
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().code, 0);
    EXPECT_FALSE(result.error().not_found());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "busy.tmp"));
    EXPECT_EQ(read_file(target).value(), "old");

    auto missing_folder = write_file_atomic(dir.path() / "nope" / "x.json", "x");
    ASSERT_FALSE(missing_folder.has_value());
    EXPECT_TRUE(missing_folder.error().not_found());
}

TEST(ReadFile, TellsNotFoundApart) {
    TempFolder dir;
    auto missing = read_file(dir.path() / "missing.json");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().not_found());
    EXPECT_NE(missing.error().message.find("missing.json"), std::string::npos);

    auto folder = read_file(dir.path());
    ASSERT_FALSE(folder.has_value());
    EXPECT_FALSE(folder.error().not_found());
}

TEST(ReadFile, CapRefusesLargerFilesOnly) {
    TempFolder dir;
    auto path = dir.path() / "f";
    ASSERT_TRUE(write_file_atomic(path, "12345").has_value());
    EXPECT_EQ(read_file(path, 5).value(), "12345");
    auto over = read_file(path, 4);
    ASSERT_FALSE(over.has_value());
    EXPECT_TRUE(over.error().too_large());
    EXPECT_FALSE(over.error().not_found());
}

TEST(Paths, RoamingFolderFollowsAppdataThenXdgThenHome) {
    struct Case {
        const char* name;
        std::optional<std::string> appdata, xdg, home;
        std::string roaming;
    };
    const Case cases[] = {
        {"APPDATA wins", "/r/appdata", "/r/xdg", "/r/home", "/r/appdata"},
        {"XDG_CONFIG_HOME next", std::nullopt, "/r/xdg", "/r/home", "/r/xdg"},
        {"empty APPDATA is unset", "", "/r/xdg", "/r/home", "/r/xdg"},
        {"relative XDG_CONFIG_HOME is ignored", std::nullopt, "rel", "/r/home", "/r/home/.config"},
        {"home last", std::nullopt, std::nullopt, "/r/home", "/r/home/.config"},
    };
    for (const Case& c : cases) {
        ScopedEnv appdata("APPDATA", c.appdata), xdg("XDG_CONFIG_HOME", c.xdg), home("HOME", c.home);
        EXPECT_EQ(roaming_folder(), c.roaming) << c.name;
        EXPECT_EQ(data_folder(), std::filesystem::path(c.roaming) / "com.zephlin.desktop") << c.name;
        EXPECT_EQ(sync_folder(), std::filesystem::path(c.roaming) / "Zephlin" / "sync") << c.name;
    }
}

}  // namespace
}  // namespace zephlin
