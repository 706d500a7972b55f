// When input events happened, from the X server's times on them, for a raw input thread that read
// some of them late.
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/x_event_clock.h"

namespace zephlin::platform::linux_x11 {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

struct Read {
    uint32_t server_ms;
    int64_t read_ms;  // on our clock
    int64_t age_ms;   // how long before it was read it happened, by the clock's reckoning
};

void expect_ages(const char* what, const std::vector<Read>& reads) {
    XEventClock clock;
    for (const Read& r : reads) {
        const steady_clock::time_point read_at{milliseconds(r.read_ms)};
        EXPECT_EQ(read_at - clock.when(r.server_ms, read_at), milliseconds(r.age_ms))
            << what << ": the event stamped " << r.server_ms << ", read at " << r.read_ms;
    }
}

TEST(XEventClock, DatesEventsReadLateByTheServersTime) {
    expect_ages("a local server: its clock is ours",
                {{5000, 5000, 0}, {5010, 5012, 2}, {5020, 5520, 500}, {5060, 5521, 461}, {6000, 6000, 0}});
    expect_ages("the first event read late is taken as just happened, until a sooner one shows the lag",
                {{5000, 5400, 0}, {5010, 5410, 0}, {5420, 5420, 0}, {5430, 5930, 500}});
    expect_ages("a remote server, its clock far behind ours; then an event read sooner than any before",
                {{100, 900000, 0}, {200, 900100, 0}, {300, 900650, 450}, {1000, 900700, 0}, {1100, 901000, 200}});
    expect_ages("the server's clock wraps around",
                {{4294967290u, 70000, 0}, {4u, 70010, 0}, {20u, 70226, 200}});
    expect_ages("a slower server clock is followed: the least lag creeps up a millisecond each 10 s",
                {{1000, 1000, 0}, {100990, 101000, 0}, {101000, 101300, 290}});
    expect_ages("a server clock that jumps back is learnt afresh",
                {{500000, 500000, 0}, {1000, 500100, 0}, {1100, 500600, 400}});
    expect_ages("one that jumps ahead: an event can't have happened after it was read",
                {{500000, 500000, 0}, {900000, 500100, 0}, {900050, 500300, 150}});
}

}  // namespace
}  // namespace zephlin::platform::linux_x11
