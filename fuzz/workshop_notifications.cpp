// The workshop notifications reply and the seen store. A reply that reads is tallied
// against no ids and against its own ids: nothing is new the second time, the store never
// holds more than 200 ids or one twice, and the counts never exceed the notifications.
#include <cstddef>
#include <cstdint>
#include <set>

#include "fuzz_check.h"
#include "rewards/workshop_notifications.h"

using namespace zephlin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const auto reply = parse_notif_reply(text);
    if (!reply) return 0;
    const NotifTally first = tally_notifications(*reply, {});
    FUZZ_CHECK(first.seen_after.size() <= kMaxSeenIds);
    FUZZ_CHECK(std::set<std::string>(first.seen_after.begin(), first.seen_after.end()).size() == first.seen_after.size());
    FUZZ_CHECK(uint64_t(first.downloads) + first.likes <= reply->size());
    if (reply->size() <= kMaxSeenIds) {
        const NotifTally again = tally_notifications(*reply, first.seen_after);
        FUZZ_CHECK(again.downloads == 0 && again.likes == 0);
    }
    const std::string announcement = royalty_announcement(first.title, first.downloads, first.likes, 0);
    FUZZ_CHECK(!announcement.empty());
    return 0;
}
