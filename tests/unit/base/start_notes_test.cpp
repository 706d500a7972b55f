#include "base/start_notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/log.h"
#include "support/test_support.h"

namespace zephlin {
namespace {

using testing::TempFolder;
using Lines = std::vector<std::string>;

// What one start under Xvfb finds: the lines the environment work-arounds apply there.
const Lines kWebview = {
    "webview: set NO_AT_BRIDGE=1 (the password-field watcher uses the accessibility bus)",
    "webview: set JSC_useJIT=0 (the pages' scripts run in the interpreter)",
    "webview: set JSC_numberOfGCMarkers=1 (the pages' script heaps are small)",
    "webview: set WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 (no DRI3 on this X server)",
    "webview: set WEBKIT_SKIA_CPU_PAINTING_THREADS=0 (no DRI3 on this X server)",
    "webview: set LP_NUM_THREADS=0 (no DRI3 on this X server)",
    "webview: set Malloc=1 (no DRI3 on this X server)",
    "webview: the allocator's scavenger is turned off in this process (no DRI3 on this X server)",
};

std::string log_of(const TempFolder& dir) { return read_file(dir.path() / "update.log").value_or(""); }

// The messages of the log's lines, without their time and version.
Lines messages(const std::string& log) {
    Lines out;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        std::string line = log.substr(at, end - at);
        out.push_back(line.substr(line.find(' ', line.find(' ') + 1) + 1));
        at = end + 1;
    }
    return out;
}

TEST(StartNotes, AHundredAlikeStartsLogTheirFindingsOnce) {
    TempFolder dir;
    FakeClock clock;
    append_update_log_in(dir.path(), "updater: installed 0.1.26", clock);
    auto start = [&] {
        StartNotes notes(dir.path(), clock);  // a new process reads what the last one left
        notes.note("webview", kWebview);
        notes.note("input: idle time", {});
        clock.advance(std::chrono::hours(9));
    };
    start();
    const std::string after_one = log_of(dir);
    for (int i = 1; i < 100; ++i) start();
    EXPECT_EQ(log_of(dir), after_one);
    Lines expected = {"updater: installed 0.1.26"};
    expected.insert(expected.end(), kWebview.begin(), kWebview.end());
    EXPECT_EQ(messages(log_of(dir)), expected);
}

TEST(StartNotes, LogsWhatChangedSinceTheLastStart) {
    struct Case {
        const char* name;
        Lines last;
        Lines now;
        Lines logged;
    };
    const Case cases[] = {
        {"first finding", {}, {"a", "b"}, {"a", "b"}},
        {"the same again", {"a", "b"}, {"a", "b"}, {}},
        {"the same in another order", {"a", "b"}, {"b", "a"}, {}},
        {"one more", {"a"}, {"a", "b"}, {"b"}},
        {"one fewer", {"a", "b"}, {"a"}, {"no longer: b"}},
        {"all well again", {"a"}, {}, {"no longer: a"}},
        {"one for another", {"a"}, {"b"}, {"b", "no longer: a"}},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        FakeClock clock;
        StartNotes(dir.path(), clock).note("topic", c.last);
        StartNotes(dir.path(), clock).note("other", {"x"});
        std::string before = log_of(dir);
        StartNotes(dir.path(), clock).note("topic", c.now);
        EXPECT_EQ(messages(log_of(dir).substr(before.size())), c.logged) << c.name;
        // What this start found is what the next one compares with.
        std::string after = log_of(dir);
        StartNotes(dir.path(), clock).note("topic", c.now);
        StartNotes(dir.path(), clock).note("other", {"x"});
        EXPECT_EQ(log_of(dir), after) << c.name;
    }
}

TEST(StartNotes, AMissingOrDamagedRecordCountsAsAFirstStart) {
    for (const char* record : {"", "{\"webview\":[\"a\"", "[\"a\"]", "{\"webview\":\"a\"}", "{\"webview\":[1]}"}) {
        TempFolder dir;
        FakeClock clock;
        if (*record) {
            ASSERT_TRUE(write_file_atomic(dir.path() / "start-notes.json", record).has_value());
        }
        StartNotes(dir.path(), clock).note("webview", {"a"});
        EXPECT_EQ(messages(log_of(dir)), Lines{"a"}) << record;
        StartNotes(dir.path(), clock).note("webview", {"a"});
        EXPECT_EQ(messages(log_of(dir)), Lines{"a"}) << record;
    }
}

}  // namespace
}  // namespace zephlin
