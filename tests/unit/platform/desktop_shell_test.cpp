// The Linux desktop shell's rules: the desktop folder from user-dirs.dirs, listing the folder
// without following links, the synthetic icon grid, the folders a file window names, and where
// a kept overlay is restacked to.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/desktop_shell.h"
#include "support/test_support.h"

namespace zephlin::platform {
namespace {

using testing::TempFolder;

TEST(UserDirs, DesktopFolderFromTheFile) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"home relative", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/u/Desktop"},
        {"absolute", "XDG_DESKTOP_DIR=\"/srv/desk\"", "/srv/desk"},
        {"the home folder itself", "XDG_DESKTOP_DIR=\"$HOME\"", "/home/u"},
        {"spaces and comments", "# XDG_DESKTOP_DIR=\"/no\"\n  XDG_DESKTOP_DIR = \"$HOME/My Desk\"\n", "/home/u/My Desk"},
        {"escaped quote and backslash", R"(XDG_DESKTOP_DIR="$HOME/a\"b\\c")", "/home/u/a\"b\\c"},
        {"the later line wins", "XDG_DESKTOP_DIR=\"/one\"\nXDG_DESKTOP_DIR=\"/two\"\n", "/two"},
        {"a bad later line keeps the earlier", "XDG_DESKTOP_DIR=\"/one\"\nXDG_DESKTOP_DIR=\"two\"\n", "/one"},
        {"relative path", "XDG_DESKTOP_DIR=\"Desktop\"", std::nullopt},
        {"another variable", "XDG_DESKTOP_DIRX=\"/x\"\nXDG_DOWNLOAD_DIR=\"/d\"", std::nullopt},
        {"$HOME glued to a name", "XDG_DESKTOP_DIR=\"$HOMEx/Desktop\"", std::nullopt},
        {"no closing quote", "XDG_DESKTOP_DIR=\"/open", std::nullopt},
        {"unquoted", "XDG_DESKTOP_DIR=/srv/desk", std::nullopt},
        {"command substitution stays text", "XDG_DESKTOP_DIR=\"/x/$(rm -rf ~)\"", "/x/$(rm -rf ~)"},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = parse_user_dirs_desktop(c.text, "/home/u");
        EXPECT_EQ(got ? std::optional(got->string()) : std::nullopt, c.want) << c.name;
    }
}

TEST(UserDirs, FallsBackToDesktopUnderHome) {
    TempFolder config;
    testing::ScopedEnv home("HOME", "/home/u");
    testing::ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    EXPECT_EQ(xdg_desktop_folder(), std::filesystem::path("/home/u/Desktop"));
    testing::write_text(config.path() / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_EQ(xdg_desktop_folder(), std::filesystem::path("/home/u/Schreibtisch"));
    testing::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(xdg_desktop_folder(), std::nullopt);
}

TEST(DesktopEntries, FoldersAreRealDirectoriesAndLinksAreNeverFollowed) {
    TempFolder desk;
    TempFolder outside;
    const auto& d = desk.path();
    std::filesystem::create_directory(d / "Photos");
    std::filesystem::create_directory(d / "say \"hi\"");
    std::filesystem::create_directory(d / "two\nlines");
    std::filesystem::create_directory(d / "\xE2\x80\xAEtxt.exe");  // right-to-left override
    std::filesystem::create_directory(d / ".hidden");
    testing::write_text(d / "notes.txt", "x");
    std::filesystem::create_directory_symlink(outside.path(), d / "link to outside");
    std::filesystem::create_directory_symlink(d / "loop", d / "loop");  // a link to itself
    ASSERT_TRUE(std::filesystem::is_symlink(d / "loop"));

    auto entries = list_desktop_entries(d, 100);
    ASSERT_TRUE(entries.has_value());
    std::vector<std::pair<std::string, bool>> got;
    for (const auto& e : *entries) got.emplace_back(e.name, e.folder);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{
                       {"Photos", true},
                       {"link to outside", false},
                       {"loop", false},
                       {"notes.txt", false},
                       {"say \"hi\"", true},
                       {"two\nlines", true},
                       {"\xE2\x80\xAEtxt.exe", true},
                   }));
    EXPECT_FALSE(list_desktop_entries(d / "missing", 100).has_value());
    EXPECT_FALSE(list_desktop_entries(d / "notes.txt", 100).has_value());
}

const Monitor kPrimary{"DP-1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true};

TEST(DesktopGrid, TheCellOfAnIcon) {
    // Icon 48, spacing 75 x 100: an icon at (100, 200) stands in (87, 198, 162, 300).
    EXPECT_EQ(icon_cell({100, 200}, 48, {75, 100}), (Rect{87, 198, 162, 300}));
    // Spacing narrower than the icon: the cell is widened to icon + 8 by icon + 36.
    EXPECT_EQ(icon_cell({0, 0}, 48, {10, 10}), (Rect{-4, -2, 52, 84}));
}

TEST(DesktopGrid, ColumnByColumnFromTheTopLeftOfThePrimaryWorkArea) {
    const std::vector<DesktopEntry> entries = {{"a", true}, {"b.txt", false}, {"c", true}};
    const Monitor second{"HDMI-1", {1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}, 96, false};
    DesktopScan scan = desktop_grid("/d", entries, {second, kPrimary});
    ASSERT_EQ(scan.item_rects.size(), 3u);
    // Icons at x = 8 + (75 - 48) / 2 = 21, y = 8, 108, 208.
    EXPECT_EQ(scan.item_rects[0], icon_cell({21, 8}, 48, {75, 100}));
    EXPECT_EQ(scan.item_rects[1], icon_cell({21, 108}, 48, {75, 100}));
    ASSERT_EQ(scan.icons.size(), 2u);
    EXPECT_EQ(scan.icons[0], (DesktopIcon{"/d/a", icon_cell({21, 8}, 48, {75, 100}), kPrimary.monitor, "DP-1", 96}));
    EXPECT_EQ(scan.icons[1].path, "/d/c");
    EXPECT_EQ(scan.icons[1].rect, icon_cell({21, 208}, 48, {75, 100}));
    EXPECT_FALSE(scan.icons_visible);  // the platform decides that, not the grid
}

TEST(DesktopGrid, ScaledAt144DpiAndCutWhereTheWorkAreaEnds) {
    Monitor big = kPrimary;
    big.dpi = 144;
    DesktopScan one = desktop_grid("/d", {{"a", true}}, {big});
    // icon 72, spacing 112 x 150, margin 12: the icon at (12 + 20, 12).
    ASSERT_EQ(one.icons.size(), 1u);
    EXPECT_EQ(one.icons[0].rect, icon_cell({32, 12}, 72, {112, 150}));
    EXPECT_EQ(one.icons[0].dpi, 144u);

    // 5,000 entries on a 1920 x 1040 work area: 10 rows of 25 columns fit, the rest have no place.
    std::vector<DesktopEntry> entries;
    for (int i = 0; i < 5000; ++i) entries.push_back({"f" + std::to_string(10000 + i), true});
    DesktopScan many = desktop_grid("/d", entries, {kPrimary});
    EXPECT_EQ(many.icons.size(), 250u);
    EXPECT_EQ(many.item_rects.size(), 250u);
    EXPECT_EQ(many.icons.back().path, "/d/f10249");
    for (const auto& icon : many.icons) EXPECT_LE(icon.rect.right, kPrimary.work.right);
}

TEST(DesktopEntries, AFullFolderIsReadUpToTheLimit) {
    TempFolder desk;
    for (int i = 0; i < 120; ++i) testing::write_text(desk.path() / ("n" + std::to_string(100 + i)), "");
    auto entries = list_desktop_entries(desk.path(), 100);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(entries->size(), 100u);
    EXPECT_TRUE(std::is_sorted(entries->begin(), entries->end(),
                               [](const auto& a, const auto& b) { return a.name < b.name; }));
}

TEST(DesktopGrid, NoMonitorNoIcons) {
    EXPECT_TRUE(desktop_grid("/d", {{"a", true}}, {}).icons.empty());
}

TEST(FolderWindows, TheFoldersATitleOrAProcessFolderNames) {
    struct Case {
        const char* name;
        std::string title;
        std::optional<std::string> cwd;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"a plain name", "Photos", std::nullopt, {"/home/u/Desktop/Photos"}},
        {"name and program", "Photos - Files", std::nullopt, {"/home/u/Desktop/Photos - Files", "/home/u/Desktop/Photos"}},
        {"em dash", "Photos \xE2\x80\x94 Files", std::nullopt,
         {"/home/u/Desktop/Photos \xE2\x80\x94 Files", "/home/u/Desktop/Photos"}},
        {"a full path", "/home/u/Desktop/Photos/", std::nullopt, {"/home/u/Desktop/Photos"}},
        {"the process folder", "Files", "/home/u/Desktop/Photos", {"/home/u/Desktop/Files", "/home/u/Desktop/Photos"}},
        {"a path-like name stays out of other folders", "../etc", std::nullopt, {}},
        {"dot names", "..", std::nullopt, {}},
        {"empty", "", std::nullopt, {}},
        {"a relative process folder is ignored", "", "relative", {}},
    };
    for (const auto& c : cases) {
        auto cwd = c.cwd ? std::optional<std::string_view>(*c.cwd) : std::nullopt;
        EXPECT_EQ(folder_paths_for_window("/home/u/Desktop", c.title, cwd), c.want) << c.name;
    }
}

TEST(Monitors, ThePointMustLieOnOne) {
    EXPECT_EQ(monitor_at_point({kPrimary}, {1919, 1079})->id, "DP-1");
    EXPECT_FALSE(monitor_at_point({kPrimary}, {1920, 5}).has_value());
    EXPECT_FALSE(monitor_at_point({kPrimary}, {-1, 5}).has_value());
}

TEST(OverlayStack, RestackedOnlyWhenNotDirectlyAboveItsFrameOrUnderAManagedWindow) {
    // Window ids: 1 the desktop, 2 the folder's frame, 3 a frame laid over it, 9 the overlay,
    // 7 a menu (override-redirect), 8 an unmapped window.
    const StackedWindow desk{1, true, false}, folder{2, true, false}, cover{3, true, false}, cat{9, true, true},
        menu{7, true, true}, unmapped{8, false, false};
    struct Case {
        const char* name;
        std::vector<StackedWindow> stack;  // bottom to top
        uint64_t frame;
        std::optional<uint64_t> want;
    };
    const Case cases[] = {
        {"directly above its frame, under the cover", {desk, folder, cat, cover}, 2, std::nullopt},
        {"mapped over the cover (seated under an existing one)", {desk, folder, cover, cat}, 2, 2},
        {"the folder window raised over it", {desk, cat, cover, folder}, 2, 2},
        {"an unmapped window between counts too", {desk, folder, unmapped, cat}, 2, 2},
        {"the frame is gone", {desk, cover, cat}, 2, std::nullopt},
        {"the overlay is gone", {desk, folder, cover}, 2, std::nullopt},
        {"on top: already above every managed window", {desk, folder, cover, cat}, 0, std::nullopt},
        {"on top: a menu or an unmapped window over it is left alone", {desk, folder, cat, menu, unmapped}, 0,
         std::nullopt},
        {"on top: a managed window raised over it", {desk, folder, cat, cover, menu}, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(overlay_restack(c.stack, 9, c.frame), c.want) << c.name;
}

}  // namespace
}  // namespace zephlin::platform
