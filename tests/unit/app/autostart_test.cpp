#include "app/autostart.h"

#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.h"

namespace zephlin {
namespace {

using testing::read_text;
using testing::ScopedEnv;
using testing::TempFolder;

ino_t inode_of(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

class AutostartTest : public ::testing::Test {
protected:
    TempFolder temp;
    std::filesystem::path config = temp.path() / "my config $HOME";
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.string()};
    std::filesystem::path entry = autostart_entry_path();
    std::filesystem::path program = temp.path() / "Apps & Tools" / "Zeph $lin \"beta\" 100% \\ `x`" / "zephlin";

    void write_entry(std::string_view text) {
        std::filesystem::create_directories(entry.parent_path());
        std::ofstream(entry, std::ios::binary) << text;
    }
};

TEST_F(AutostartTest, EntryLivesInTheXdgConfigFolder) {
    EXPECT_EQ(entry, config / "autostart" / "zephlin.desktop");
    ScopedEnv relative{"XDG_CONFIG_HOME", "relative/config"};
    ScopedEnv home{"HOME", (temp.path() / "home").string()};
    EXPECT_EQ(autostart_entry_path(), temp.path() / "home" / ".config" / "autostart" / "zephlin.desktop");
}

TEST_F(AutostartTest, PathWithSpacesAndSpecialCharactersRoundTrips) {
    set_autostart_entry(entry, program, true);
    auto exec = read_autostart_entry(entry);
    ASSERT_TRUE(exec.has_value()) << read_text(entry);
    EXPECT_EQ(*exec, desktop_exec_for(program));
    auto args = split_desktop_exec(*exec);
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(*args, (std::vector<std::string>{program.string()}));
    // The file level doubles the backslashes of the argument level.
    EXPECT_NE(read_text(entry).find(R"(Zeph \\$lin \\"beta\\" 100%% \\\\ \\`x\\`/zephlin")"), std::string::npos)
        << read_text(entry);
}

TEST_F(AutostartTest, ExecQuoting) {
    EXPECT_EQ(desktop_exec_for("/opt/a b/zephlin"), R"("/opt/a b/zephlin")");
    EXPECT_EQ(desktop_exec_for("/o/$x`y\"z\\%"), R"("/o/\$x\`y\"z\\%%")");
    EXPECT_FALSE(split_desktop_exec(R"("/unterminated)"));
    EXPECT_FALSE(split_desktop_exec(R"("/a %U")"));  // no field codes inside quotes
    EXPECT_EQ(split_desktop_exec(R"("/a" %U)"), (std::vector<std::string>{"/a", "%U"}));
    EXPECT_FALSE(split_desktop_exec(R"("/a\q")"));
    EXPECT_FALSE(split_desktop_exec(""));
    EXPECT_EQ(split_desktop_exec(R"(/usr/bin/zephlin --x)"), (std::vector<std::string>{"/usr/bin/zephlin", "--x"}));
}

TEST_F(AutostartTest, EnablingWritesOnlyWhenTheEntryDiffers) {
    set_autostart_entry(entry, program, true);
    ino_t first = inode_of(entry);
    set_autostart_entry(entry, program, true);
    EXPECT_EQ(inode_of(entry), first);  // not rewritten

    // Another copy of the program, or the same path unquoted, is replaced.
    write_entry("[Desktop Entry]\nType=Application\nName=Zephlin\nExec=/old/zephlin\n");
    set_autostart_entry(entry, program, true);
    EXPECT_EQ(read_autostart_entry(entry), desktop_exec_for(program));
    write_entry("[Desktop Entry]\nType=Application\nExec=/opt/zephlin\n");
    set_autostart_entry(entry, "/opt/zephlin", true);
    EXPECT_EQ(read_autostart_entry(entry), "\"/opt/zephlin\"");
}

TEST_F(AutostartTest, MalformedOrSkippedEntriesCountAsAbsent) {
    for (std::string_view text : {
             "Exec=\"/a\"\n",                                                    // no group
             "[Other]\nExec=\"/a\"\n",                                           // wrong first group
             "[Desktop Entry]\nType=Link\nExec=\"/a\"\n",                        // not an application
             "[Desktop Entry]\nType=Application\n",                              // no Exec
             "[Desktop Entry]\nType=Application\nExec=\"/a\nExec=\"/b\"\n",      // unterminated, repeated
             "[Desktop Entry]\nType=Application\nExec=\"/a\"\nHidden=true\n",    // skipped by the desktop
             "[Desktop Entry]\nType=Application\nExec=\"/a\"\njunk\n",           // not key=value
             "[Desktop Entry]\nType=Application\nExec=\"/\xFF\"\n",              // not UTF-8
         }) {
        write_entry(text);
        EXPECT_FALSE(read_autostart_entry(entry).has_value()) << text;
        // Disabling leaves what is not ours alone...
        set_autostart_entry(entry, program, false);
        EXPECT_TRUE(std::filesystem::exists(entry)) << text;
    }
    // ...and enabling replaces it.
    set_autostart_entry(entry, program, true);
    EXPECT_TRUE(read_autostart_entry(entry).has_value());

    write_entry("# comment\n[Desktop Entry]\r\nType = Application\r\nExec=\"/a\"\r\n[Desktop Action x]\nExec=x\n");
    EXPECT_EQ(read_autostart_entry(entry), "\"/a\"");
}

TEST_F(AutostartTest, DisablingDeletesOnlyWhatIsThere) {
    set_autostart_entry(entry, program, false);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(std::filesystem::exists(entry.parent_path()));
    set_autostart_entry(entry, program, true);
    set_autostart_entry(entry, program, false);
    EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(AutostartTest, TheRunningProgramIsUsedByDefault) {
    EXPECT_FALSE(autostart_enabled());
    set_autostart(true);
    EXPECT_TRUE(autostart_enabled());
    auto args = split_desktop_exec(*read_autostart());
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(std::filesystem::path(args->front()), running_program_file());
    set_autostart(false);
    EXPECT_FALSE(autostart_enabled());
    EXPECT_FALSE(is_packaged_app());
}

}  // namespace
}  // namespace zephlin
