// activity.json: whatever the reader accepts, the writer writes back as a file the reader
// accepts with the same totals, and writing that again changes no byte.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "rewards/activity.h"

using namespace zephlin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto totals = parse_totals(fuzz::as_text(data, size));
    if (!totals) return 0;

    const std::string written = write_totals(*totals);
    const auto back = parse_totals(written);
    FUZZ_CHECK(back);
    FUZZ_CHECK(back->days == totals->days && back->all == totals->all && back->unsent == totals->unsent);
    FUZZ_CHECK(back->seconds == totals->seconds && back->pending == totals->pending);
    FUZZ_CHECK(back->sequence == totals->sequence && back->generation == totals->generation);
    FUZZ_CHECK(write_totals(*back) == written);

    // The stats window sums what was read; any day may be "today".
    const int32_t today = totals->days.empty() ? 0 : totals->days.rbegin()->first;
    (void)stats_summary(*totals, today);
    return 0;
}
