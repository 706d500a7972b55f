// Every reader of the fish-tank exchange files over arbitrary bytes: the full fish record, its
// heartbeat view, the cat event read back for its "seq", and the away command. What parses
// must write back and parse again to the same record. The report a raid brings back is cut for
// the pages: a start of it, ended with an ellipsis, within the limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/fish_exchange.h"
#include "desktop/raid_away.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zephlin;
    if (size > kCatAwayFileLimit) return 0;  // the readers never parse more
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)parse_cat_away(text);
    const std::string shown = shown_report(text);
    if (size <= kRaidReportShownLimit) {
        if (shown != text) std::abort();
    } else {
        const std::string_view ellipsis = "\xE2\x80\xA6";
        const std::string_view kept = std::string_view(shown).substr(0, shown.size() - ellipsis.size());
        if (!shown.ends_with(ellipsis) || kept.size() > kRaidReportShownLimit || !text.starts_with(kept)) std::abort();
    }
    if (size > kExchangeFileLimit) return 0;  // the fish files' readers stop at 4096 bytes
    if (auto fish = parse_fish(text)) {
        auto again = parse_fish(write_fish(*fish));
        // NaN has no JSON form; every other record survives the round trip.
        if (!fish->nearest_b || *fish->nearest_b == *fish->nearest_b)
            if (!again || !(*again == *fish)) std::abort();
        (void)contact_point(*fish);
        (void)fish_contact_test({0, 0, 396, 402}, 1.0, true, *fish);
    }
    if (auto heartbeat = parse_heartbeat(text)) (void)heartbeat_alive(*heartbeat, 0);
    if (auto event = parse_cat_event(text)) {
        auto again = parse_cat_event(write_cat_event(*event));
        if (!again || again->seq != event->seq) std::abort();
    }
    return 0;
}
