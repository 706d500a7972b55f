// settings.json: the reader and the writer agree, and what a save writes after the
// load-time rules loads back as the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/settings.h"
#include "app/settings_store.h"
#include "fuzz_check.h"
#include "rewards/mystery_box_state.h"

using namespace zephlin;

// The load-time rules write to the update log in the data folder: keep that out of the
// user's own folder, in a private one of this run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string folder = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
                         "/zephlin-fuzz-XXXXXX";
    FUZZ_CHECK(::mkdtemp(folder.data()) != nullptr);
    FUZZ_CHECK(::setenv("APPDATA", folder.c_str(), 1) == 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto read = read_settings(fuzz::as_text(data, size));
    if (!read) return 0;

    const std::string written = write_settings(*read);
    const auto back = read_settings(written);
    FUZZ_CHECK(back && *back == *read);
    FUZZ_CHECK(write_settings(*back) == written);

    // What a save puts on disk: the loaded record with its box signature made anew.
    Settings loaded = *read;
    normalize_loaded_settings(loaded);
    Settings saved = loaded;
    saved.mysteryBoxSig = mystery_box_signature(settings_signature_id(saved), saved.mysteryBox);
    auto reloaded = read_settings(write_settings(saved));
    FUZZ_CHECK(reloaded);
    normalize_loaded_settings(*reloaded);
    FUZZ_CHECK(*reloaded == saved);
    return 0;
}
