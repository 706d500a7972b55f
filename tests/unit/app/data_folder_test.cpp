#include "app/data_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/paths.h"
#include "support/test_support.h"

namespace zephlin {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

unsigned mode_of(const std::filesystem::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(DataFolder, RoamingFolderWhenKnown) {
    TempFolder temp;
    ScopedEnv appdata{"APPDATA", temp.path().string()};
    EXPECT_EQ(resolve_data_folder(), temp.path() / "com.zephlin.desktop");
}

TEST(DataFolder, FallbackIsPrivate) {
    TempFolder temp;
    std::filesystem::path runtime = temp.path() / "run";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

    auto in_runtime = private_fallback_folder(runtime, temp.path());
    ASSERT_TRUE(in_runtime.has_value());
    EXPECT_EQ(*in_runtime, runtime / "com.zephlin.desktop");
    EXPECT_EQ(mode_of(*in_runtime), 0700u);

    // A runtime folder others can enter is not used; a fresh folder of an
    // unguessable name is made instead, also 0700.
    std::filesystem::permissions(runtime, std::filesystem::perms::all);
    auto fresh = private_fallback_folder(runtime, temp.path());
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(fresh->parent_path(), temp.path());
    EXPECT_EQ(mode_of(*fresh), 0700u);
    EXPECT_NE(private_fallback_folder(std::nullopt, temp.path()), fresh);
}

TEST(DataFolder, AnExistingFolderIsTightenedAndALinkRefused) {
    TempFolder temp;
    std::filesystem::path open = temp.path() / "open";
    std::filesystem::create_directory(open);
    std::filesystem::permissions(open, std::filesystem::perms::all);
    EXPECT_TRUE(make_private_folder(open));
    EXPECT_EQ(mode_of(open), 0700u);
    std::filesystem::path link = temp.path() / "link";
    std::filesystem::create_directory_symlink(open, link);
    EXPECT_FALSE(make_private_folder(link));
}

TEST(DataFolder, UnknownRoamingFolderFallsBackPrivately) {
    TempFolder temp;
    std::filesystem::path folder = resolve_data_folder("", std::nullopt, temp.path());
    EXPECT_EQ(folder.parent_path(), temp.path());
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(resolve_data_folder("/somewhere/com.zephlin.desktop", std::nullopt, temp.path()),
              std::filesystem::path("/somewhere/com.zephlin.desktop"));
}

}  // namespace
}  // namespace zephlin
