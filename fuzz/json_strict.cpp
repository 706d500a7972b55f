// The strict JSON reader: whatever it accepts is valid UTF-8, and both writers turn the
// value into text it reads back as the same value.
#include <cstddef>
#include <cstdint>

#include "base/json.h"
#include "base/utf8.h"
#include "fuzz_check.h"

using namespace zephlin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const auto parsed = parse_strict(text);

    // Members known to no record may repeat: that reading accepts everything the
    // refuse-every-repeat reading does, with the same value.
    const KnownMembers none_known = [](std::string_view, std::string_view) { return false; };
    const auto lenient = parse_strict(text, &none_known);
    if (parsed) FUZZ_CHECK(lenient && *lenient == *parsed);
    if (!parsed) return 0;

    FUZZ_CHECK(is_valid_utf8(text));
    const std::string compact = write_compact(*parsed);
    const auto again = parse_strict(compact);
    FUZZ_CHECK(again && *again == *parsed);
    FUZZ_CHECK(write_compact(*again) == compact);

    const auto pretty = parse_strict(write_pretty(*parsed));
    FUZZ_CHECK(pretty && *pretty == *parsed);
    return 0;
}
