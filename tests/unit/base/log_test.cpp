#include "base/log.h"
#include "base/panic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "base/atomic_file.h"
#include "support/test_support.h"

namespace zephlin {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempFolder;

constexpr auto kAt = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));

TEST(UpdateLog, FirstLineCreatesTheFolder) {
    TempFolder dir;
    FakeClock clock(kAt);
    auto folder = dir.path() / "deep" / "com.zephlin.desktop";
    append_update_log_in(folder, "started", clock);
    EXPECT_EQ(read_file(folder / "update.log").value(), "1700000000 v0.1.26 started\n");

    clock.advance(2s);
    append_update_log_in(folder, "two\nlines", clock);
    EXPECT_EQ(read_file(folder / "update.log").value(),
              "1700000000 v0.1.26 started\n1700000002 v0.1.26 two\nlines\n");
}

TEST(UpdateLog, LinesAreValidUtf8WhateverTheMessageHolds) {
    // A library error quoting a binary file.
    EXPECT_EQ(format_update_log_line(7, "activity.json: bad byte \xFF\xE0\x80 at 3 (caf\xC3\xA9)"),
              "7 v0.1.26 activity.json: bad byte \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD at 3 (caf\xC3\xA9)\n");
}

TEST(UpdateLog, RestartsOnlyOncePast64KiB) {
    struct Case {
        std::size_t existing;
        bool kept;
    };
    const Case cases[] = {{65535, true}, {65536, true}, {65537, false}, {200000, false}};
    for (const Case& c : cases) {
        TempFolder dir;
        FakeClock clock(kAt);
        std::string old(c.existing, 'x');
        ASSERT_TRUE(write_file_atomic(dir.path() / "update.log", old).has_value());
        append_update_log_in(dir.path(), "next", clock);
        std::string line = "1700000000 v0.1.26 next\n";
        EXPECT_EQ(read_file(dir.path() / "update.log").value(), c.kept ? old + line : line) << c.existing;
    }
}

TEST(UpdateLog, WritesIntoTheDataFolderAndNeverFails) {
    TempFolder dir;
    {
        ScopedEnv appdata("APPDATA", dir.path().string());
        append_update_log("hello");
    }
    auto text = read_file(dir.path() / "com.zephlin.desktop" / "update.log");
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->ends_with(" v0.1.26 hello\n")) << *text;

    // A file where the folder should be: the line is lost, quietly.
    ASSERT_TRUE(write_file_atomic(dir.path() / "blocked", "").has_value());
    FakeClock clock(kAt);
    append_update_log_in(dir.path() / "blocked", "lost", clock);
    EXPECT_EQ(read_file(dir.path() / "blocked").value(), "");
}

TEST(Time, SecondsAndMillisSinceTheEpoch) {
    using std::chrono::system_clock;
    EXPECT_EQ(unix_millis_at(system_clock::time_point(1234500us)), 1234u);
    EXPECT_EQ(unix_seconds_at(system_clock::time_point(1999ms)), 1u);
    EXPECT_EQ(unix_seconds_at(system_clock::time_point(-1s)), 0u);
    EXPECT_EQ(unix_millis_at(system_clock::time_point(-1ms)), 0u);
}

TEST(Time, DayNumbersOfCivilDates) {
    struct Case {
        int64_t y;
        unsigned m, d;
        int32_t day;
    };
    const Case cases[] = {{1970, 1, 1, 0},     {1970, 1, 2, 1},      {1969, 12, 31, -1},   {1970, 3, 1, 59},
                          {2000, 2, 29, 11016}, {2000, 3, 1, 11017}, {1600, 1, 1, -135140}, {2024, 12, 31, 20088}};
    for (const Case& c : cases) EXPECT_EQ(day_number_from_civil(c.y, c.m, c.d), c.day) << c.y << "-" << c.m << "-" << c.d;
}

TEST(Time, LocalDayChangesAtLocalMidnight) {
    using std::chrono::system_clock;
    // 23:30Z on 1970-01-01 is already Jan 2 at UTC+1; 02:00Z is still Dec 31
    // at UTC-5.
    const auto late = system_clock::time_point(23h + 30min);
    const auto early = system_clock::time_point(2h);
    struct Case {
        const char* tz;
        system_clock::time_point at;
        int32_t day;
    };
    const Case cases[] = {
        {"UTC0", late, 0}, {"UTC0", early, 0}, {"<+01>-1", late, 1}, {"<-05>5", early, -1}, {"<-05>5", late, 0},
    };
    for (const Case& c : cases) {
        ScopedEnv tz("TZ", c.tz);
        EXPECT_EQ(local_day_number_at(c.at), c.day) << c.tz;
    }
    ::tzset();
}

TEST(PanicDeathTest, LogsTheLocationAndMessageThenAborts) {
    TempFolder dir;
    ScopedEnv appdata("APPDATA", dir.path().string());
    EXPECT_DEATH(panic("settings lock poisoned"), "PANIC panicked at tests/unit/base/log_test.cpp:[0-9]+:[0-9]+:\nsettings lock poisoned");
    auto log = read_file(dir.path() / "com.zephlin.desktop" / "update.log");
    ASSERT_TRUE(log.has_value());
    EXPECT_NE(log->find(" v0.1.26 PANIC panicked at "), std::string::npos) << *log;
    EXPECT_TRUE(log->ends_with(":\nsettings lock poisoned\n")) << *log;
}

TEST(PanicDeathTest, UncaughtExceptionsGoThroughThePanicHook) {
    TempFolder dir;
    ScopedEnv appdata("APPDATA", dir.path().string());
    // Once the hook is in place the update log is the only report: nothing
    // on the standard error stream.
    EXPECT_DEATH(
        {
            install_panic_hook();
            std::thread([] { throw std::runtime_error("worker failed"); }).join();
        },
        ::testing::Not(::testing::HasSubstr("PANIC")));
    auto log = read_file(dir.path() / "com.zephlin.desktop" / "update.log");
    ASSERT_TRUE(log.has_value());
    EXPECT_TRUE(log->ends_with("\nuncaught exception: worker failed\n")) << *log;
}

TEST(PanicMessage, ExactText) {
    auto here = std::source_location::current();
    EXPECT_EQ(panic_log_message("boom", here),
              std::string("PANIC panicked at tests/unit/base/log_test.cpp:") + std::to_string(here.line()) + ":" +
                  std::to_string(here.column()) + ":\nboom");
}

}  // namespace
}  // namespace zephlin
