// What the program writes in the sync folder, which the fish-tank program also writes: a
// link there is followed only to a file inside the folder; a link that leads out of it, or
// nowhere, is not a regular file and nothing is written; a hard link planted under a name
// the program writes never has its other file changed.

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "desktop/fish_exchange.h"
#include "rewards/workshop_notifications.h"
#include "support/test_support.h"
#include "wallet/wallet.h"

namespace zephlin {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

constexpr std::string_view kForeign = R"({"apiToken":"secret-1","theme":"dark"})";

struct Writer {
    const char* name;
    std::string file;                   // in the sync folder
    std::optional<std::string> temp;    // a temporary name known in advance
    std::function<bool(const fs::path& sync)> write;
    std::string written;                // what the write leaves in the file
};

std::vector<Writer> writers() {
    const std::string pid = std::to_string(::getpid());
    return {
        {"wallet", "wallet.json", std::nullopt,
         [](const fs::path& sync) {
             return update_wallet(sync, [](WalletRecord& r) -> std::expected<void, std::string> {
                        r.copper = 7;
                        return {};
                    }).has_value();
         },
         serialize_wallet([] {
             WalletRecord r;
             r.copper = 7;
             return r;
         }())},
        {"cat window", "cat-window.json", std::nullopt,
         [](const fs::path& sync) { return write_shared_file(sync, kCatWindowFile, "{\"v\":1}", 1).has_value(); },
         "{\"v\":1}"},
        {"cat profile", "cat-profile.json", "cat-profile.json." + pid + ".tmp",
         [](const fs::path& sync) { return write_profile_file(sync, "{\"v\":1,\"name\":\"Mochi\"}").has_value(); },
         "{\"v\":1,\"name\":\"Mochi\"}"},
        {"seen notifications", "workshop-seen-notifs.json", std::nullopt,
         [](const fs::path& sync) { return write_seen_ids(seen_notifs_path(sync), {"n1"}).has_value(); },
         serialize_seen_ids({"n1"})},
    };
}

// Every file the sync folder holds, by name (links named as such).
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

TEST(SyncFolderLinks, EveryWriterFollowsOnlyLinksThatStayInTheFolder) {
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        {
            SCOPED_TRACE("link inside: the file it names is written, the link stays");
            TempFolder sync;
            fs::create_directory(sync.path() / "kept");
            write_text(sync.path() / "kept" / w.file, "{}");
            fs::create_symlink(fs::path("kept") / w.file, sync.path() / w.file);
            EXPECT_TRUE(w.write(sync.path()));
            EXPECT_TRUE(fs::is_symlink(sync.path() / w.file));
            EXPECT_EQ(read_text(sync.path() / "kept" / w.file), w.written);
        }
        {
            SCOPED_TRACE("link outside: not a regular file, nothing written anywhere");
            TempFolder sync, user;
            write_text(user.path() / "prefs.json", std::string(kForeign));
            fs::create_symlink(user.path() / "prefs.json", sync.path() / w.file);
            EXPECT_FALSE(w.write(sync.path()));
            EXPECT_EQ(read_text(user.path() / "prefs.json"), kForeign);
            EXPECT_EQ(listing(user.path()), std::vector<std::string>{"prefs.json"});
            EXPECT_TRUE(fs::is_symlink(sync.path() / w.file));
        }
        {
            SCOPED_TRACE("link through a folder link that leads out");
            TempFolder sync, user;
            write_text(user.path() / w.file, std::string(kForeign));
            fs::create_directory_symlink(user.path(), sync.path() / "out");
            fs::create_symlink(fs::path("out") / w.file, sync.path() / w.file);
            EXPECT_FALSE(w.write(sync.path()));
            EXPECT_EQ(read_text(user.path() / w.file), kForeign);
        }
        {
            SCOPED_TRACE("dangling link: not a regular file, left in place");
            TempFolder sync;
            fs::create_symlink("gone.json", sync.path() / w.file);
            EXPECT_FALSE(w.write(sync.path()));
            EXPECT_TRUE(fs::is_symlink(sync.path() / w.file));
            EXPECT_FALSE(fs::exists(sync.path() / "gone.json"));
        }
        {
            SCOPED_TRACE("planted hard links: the other file keeps its content");
            TempFolder sync, user;
            write_text(user.path() / "prefs.json", "{}");
            fs::create_hard_link(user.path() / "prefs.json", sync.path() / w.file);
            if (w.temp) {
                write_text(user.path() / "notes.json", std::string(kForeign));
                fs::create_hard_link(user.path() / "notes.json", sync.path() / *w.temp);
            }
            EXPECT_TRUE(w.write(sync.path()));
            EXPECT_EQ(read_text(sync.path() / w.file), w.written);
            EXPECT_EQ(read_text(user.path() / "prefs.json"), "{}");
            if (w.temp) {
                EXPECT_EQ(read_text(user.path() / "notes.json"), kForeign);
            }
        }
    }
}

}  // namespace
}  // namespace zephlin
