#include "platform/program_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.h"

namespace zephlin::platform {
namespace {

namespace fs = std::filesystem;

TEST(ProgramFiles, TheRealSideOfThisSystem) {
    ProgramFiles& files = system_program_files();
    EXPECT_EQ(files.identity().platform, "linux");
    EXPECT_FALSE(files.identity().arch.empty());
    EXPECT_EQ(files.executable_suffix(), "");

    EXPECT_TRUE(files.is_executable_image(std::string("\x7f" "ELF\x02\x01\x01", 7)));
    for (std::string_view other : {std::string_view("MZ\x90\x00", 4), std::string_view("#!/bin/sh\n"),
                                   std::string_view("\x7f" "EL"), std::string_view()})
        EXPECT_FALSE(files.is_executable_image(other));

    auto program = files.running_executable();
    ASSERT_TRUE(program);
    EXPECT_EQ(*program, fs::read_symlink("/proc/self/exe"));

    testing::TempFolder temp;
    EXPECT_TRUE(files.folder_writable(temp.path()));
    EXPECT_FALSE(files.folder_writable(temp.path() / "missing"));
    const fs::path file = temp.path() / "program";
    testing::write_text(file, "x");
    ASSERT_TRUE(files.make_executable(file));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

    // A start that fails is reported; one that works leaves the program running on its own.
    auto failed = files.start_program(temp.path() / "missing", {"--after-update"}, temp.path());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "No such file or directory");
    EXPECT_FALSE(files.start_program(file, {}, temp.path() / "no-folder"));
    const fs::path marker = temp.path() / "ran";
    testing::write_text(file, "#!/bin/sh\ntouch \"$1\"\n");
    ASSERT_TRUE(files.start_program(file, {marker.string()}, temp.path()));
    for (int i = 0; i < 500 && !fs::exists(marker); ++i) ::usleep(10000);
    EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
}  // namespace zephlin::platform
