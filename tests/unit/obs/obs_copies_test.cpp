// The overlay's copies of the drawing engine and its stylesheet are the program's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(ObsCopies, EngineCopiesMatchTheirSources) {
    const std::filesystem::path web = std::filesystem::path(ZEPHLIN_SOURCE_DIR) / "web";
    if (!std::filesystem::exists(web / "cat.js")) GTEST_SKIP() << "web/cat.js is not in the tree yet";
    for (const char* name : {"cat.js", "cat.css"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::filesystem::exists(web / "obs" / name)) << "run tools/obs/sync-copies";
        EXPECT_TRUE(read_all(web / name) == read_all(web / "obs" / name)) << "run tools/obs/sync-copies";
    }
}

}  // namespace
