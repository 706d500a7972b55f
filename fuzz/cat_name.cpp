// Cat names come from pages: any bytes must give a name that passes the rules again
// unchanged, or no name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/cat_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view raw(reinterpret_cast<const char*>(data), size);
    if (auto name = zephlin::normalize_cat_name(raw)) {
        auto again = zephlin::normalize_cat_name(*name);
        if (!again || *again != *name) std::abort();
    }
    return 0;
}
