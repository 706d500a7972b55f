#include "base/atomic_file.h"
#include "base/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <set>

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

// What stands in a file's place decides the answer; nothing blocks (a FIFO
// without a writer would hang a blocking open for good).
TEST(ReadFile, ReadsThroughLinksToFilesAndRefusesEverythingElse) {
    TempFolder dir;
    const auto d = dir.path();
    testing::write_text(d / "real", "content");
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(d / "folder");
    std::filesystem::create_symlink(d / "real", d / "link");
    std::filesystem::create_symlink(d / "fifo", d / "link-to-fifo");
    std::filesystem::create_symlink(d / "nothing", d / "dangling");
    struct Case {
        const char* name;
        LinkTarget links;
        std::optional<std::string> content;  // none: refused as not regular
    };
    for (const Case& c : {Case{"real", LinkTarget::follow, "content"}, Case{"link", LinkTarget::follow, "content"},
                          Case{"link", LinkTarget::replace, std::nullopt}, Case{"fifo", LinkTarget::follow, std::nullopt},
                          Case{"link-to-fifo", LinkTarget::follow, std::nullopt},
                          Case{"folder", LinkTarget::follow, std::nullopt},
                          Case{"dangling", LinkTarget::follow, std::nullopt}}) {
        auto read = read_file(d / c.name, 1 << 20, c.links);
        if (c.content) {
            EXPECT_EQ(read.value_or("<error>"), *c.content) << c.name;
            continue;
        }
        ASSERT_FALSE(read.has_value()) << c.name;
        EXPECT_TRUE(read.error().not_regular) << c.name << ": " << read.error().message;
        EXPECT_FALSE(read.error().not_found()) << c.name;
    }
}

// A link to a regular file has that file replaced in its own folder, the link
// kept; anything else that is not a regular file is refused and left as it is.
TEST(AtomicFile, WritesThroughALinkToAFileAndRefusesOtherThings) {
    TempFolder dir;
    const auto d = dir.path();
    std::filesystem::create_directory(d / "repo");
    testing::write_text(d / "repo" / "settings.json", "old");
    std::filesystem::create_symlink("repo/settings.json", d / "settings.json");  // relative, as dotfiles are
    ASSERT_TRUE(write_file_atomic(d / "settings.json", "new").has_value());
    EXPECT_TRUE(std::filesystem::is_symlink(d / "settings.json"));
    EXPECT_EQ(testing::read_text(d / "repo" / "settings.json"), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d / "repo"), {}), 1);  // no temporary left

    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(d / "fifo", d / "link-to-fifo");
    std::filesystem::create_symlink(d / "nothing", d / "dangling");
    for (const char* name : {"fifo", "link-to-fifo", "dangling"}) {
        auto written = write_file_atomic(d / name, "x");
        ASSERT_FALSE(written.has_value()) << name;
        EXPECT_TRUE(written.error().not_regular) << name;
    }
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(d / "fifo")));
    EXPECT_TRUE(std::filesystem::is_symlink(d / "link-to-fifo"));
    EXPECT_TRUE(std::filesystem::is_symlink(d / "dangling"));
    EXPECT_FALSE(std::filesystem::exists(d / "nothing"));
}

// Temporary names are always new files: a name an earlier run left behind, or
// a link planted under it, is skipped and never written through.
TEST(AtomicFile, TakenTemporaryNamesAreSkippedNeverFollowed) {
    TempFolder dir;
    const auto d = dir.path();
    testing::write_text(d / "outside", "untouched");
    testing::write_text(d / "a.json.tmp", "leftover");
    std::filesystem::create_symlink(d / "outside", d / "a.json.1.tmp");
    ASSERT_TRUE(write_file_atomic(d / "a.json", "content").has_value());
    EXPECT_EQ(testing::read_text(d / "a.json"), "content");
    EXPECT_EQ(testing::read_text(d / "outside"), "untouched");
    EXPECT_EQ(testing::read_text(d / "a.json.tmp"), "leftover");
    EXPECT_FALSE(std::filesystem::exists(d / "a.json.2.tmp"));

    auto names = numbered_temp_names("wallet.json.bak.tmp");
    EXPECT_EQ(names(0), "wallet.json.bak.tmp");
    EXPECT_EQ(names(3), "wallet.json.bak.3.tmp");
}

TEST(StaleTempFiles, RemovesOnlyOwnOldRegularFiles) {
    TempFolder dir;
    const auto d = dir.path();
    const auto now = std::chrono::system_clock::now();
    auto age = [&](const char* name, std::chrono::seconds old) {
        const auto when = std::chrono::duration_cast<std::chrono::seconds>((now - old).time_since_epoch()).count();
        timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (d / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
    };
    const std::chrono::seconds hour(3600), moment(5);
    for (const char* name : {"wallet.json.4242.7.tmp", "wallet.json.4242.tmp", "wallet.json.4242.7.tmp.keep",
                             "wallet.json.x.7.tmp", "wallet.json", "young.json.1.2.tmp"}) {
        testing::write_text(d / name, "x");
        age(name, hour);
    }
    testing::write_text(d / "wallet.json.1.2.tmp", "x");
    age("wallet.json.1.2.tmp", moment);  // may be a write in progress
    std::filesystem::create_symlink(d / "wallet.json", d / "wallet.json.9.9.tmp");
    age("wallet.json.9.9.tmp", hour);
    std::filesystem::create_directory(d / "wallet.json.8.8.tmp");

    EXPECT_EQ(remove_stale_temp_files(d, {"wallet.json.#.#.tmp"}, now), 1u);
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(d)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"wallet.json.4242.tmp", "wallet.json.4242.7.tmp.keep", "wallet.json.x.7.tmp",
                                           "wallet.json", "young.json.1.2.tmp", "wallet.json.1.2.tmp",
                                           "wallet.json.9.9.tmp", "wallet.json.8.8.tmp"}));
    EXPECT_EQ(remove_stale_temp_files(d / "missing", {"#"}, now), 0u);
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
