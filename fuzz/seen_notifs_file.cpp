// workshop-seen-notifs.json in the shared sync folder: whatever the reader takes, the
// writer's text reads back as the same ids, and a store that does not read gives none.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "rewards/workshop_notifications.h"

using namespace zephlin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> ids = parse_seen_ids(fuzz::as_text(data, size));
    const std::string written = serialize_seen_ids(ids);
    FUZZ_CHECK(parse_seen_ids(written) == ids);
    const NotifTally tally = tally_notifications({}, ids);
    FUZZ_CHECK(tally.downloads == 0 && tally.likes == 0);
    return 0;
}
