#include "app/stale_temp_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "support/test_support.h"

namespace zephlin {
namespace {

namespace fs = std::filesystem;

// The names each writer of this program leaves after a kill, and names that are
// not ours (the fish-tank program's temporary wallet, the user's own files).
TEST(StaleTempFilesAtStart, RemovesOnlyThisProgramsOwnLeftovers) {
    testing::TempFolder root;
    const fs::path data = root.path() / "data", sync = root.path() / "sync";
    fs::create_directories(data / "workshop-skins");
    fs::create_directories(sync);
    const auto now = std::chrono::system_clock::now();
    const auto hour_ago = std::chrono::duration_cast<std::chrono::seconds>((now - std::chrono::hours(1)).time_since_epoch());
    struct Case {
        fs::path file;
        bool removed;
    };
    const Case cases[] = {
        {data / "settings.json.tmp", true},        {data / "settings.json.3.tmp", true},
        {data / "settings.json.bak.tmp", true},    {data / "settings.json.corrupt.1.tmp", true},
        {data / "activity.tmp", true},             {data / "activity.json.corrupt.tmp", true},
        {data / "workshop-skins" / ".w4-42-1765700000000000000-7.tmp", true},
        {sync / "wallet.json.4242.0.tmp", true},   {sync / "workshop-seen-notifs.json.tmp", true},
        {sync / ".cat-4242-1765700000000-3.tmp", true}, {sync / "cat-profile.json.4242.tmp", true},
        {sync / "wallet.json.4242.tmp", false},    // the fish-tank program's
        {data / "settings.json", false},           {data / "settings.json.bak", false},
        {data / "notes.tmp", false},               {sync / "wallet.json", false},
    };
    for (const Case& c : cases) {
        testing::write_text(c.file, "x");
        const timespec times[2] = {{hour_ago.count(), 0}, {hour_ago.count(), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, c.file.c_str(), times, 0), 0) << c.file;
    }
    testing::write_text(data / "settings.json.1.tmp", "a save in progress");

    std::size_t expected = 0;
    for (const Case& c : cases) expected += c.removed;
    EXPECT_EQ(remove_stale_temp_files_at_start(data, sync, now), expected);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(c.file), !c.removed) << c.file;
    EXPECT_TRUE(fs::exists(data / "settings.json.1.tmp"));
    EXPECT_EQ(remove_stale_temp_files_at_start(data, std::nullopt, now), 0u);
}

}  // namespace
}  // namespace zephlin
