#include <gtest/gtest.h>
#include <string_view>

TEST(Build, VersionIsTheProgramsVersion) {
    EXPECT_EQ(std::string_view(ZEPHLIN_VERSION), "0.1.26");
}
