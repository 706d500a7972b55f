// The library's active-state.json: whatever the reader takes, the writer writes back as
// a text the reader takes with the same selection, and writing that again changes no byte.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "skins/workshop_library.h"

using namespace zephlin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto selection = parse_workshop_selection(fuzz::as_text(data, size));
    if (!selection) return 0;
    const std::string written = serialize_selection(*selection);
    const auto back = parse_workshop_selection(written);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(*back == *selection);
    FUZZ_CHECK(serialize_selection(*back) == written);
    return 0;
}
