// Workshop skin packs: whatever the gate accepts, written back and read again, is
// accepted as the same record (normalising twice changes nothing).
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "skins/workshop_validation.h"

using namespace zephlin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto pack = validate_workshop_skin(fuzz::as_text(data, size));
    if (!pack) {
        FUZZ_CHECK(!pack.error().empty());
        return 0;
    }
    const std::string written = serialize_workshop_skin(*pack);
    // The written form can outgrow the size limit ("1" becomes "1.0", absent layers
    // become null); only a text within it must read again.
    if (written.size() > kMaxWorkshopPackBytes) return 0;
    const auto again = validate_workshop_skin(written);
    FUZZ_CHECK(again && *again == *pack);
    FUZZ_CHECK(serialize_workshop_skin(*again) == written);
    return 0;
}
