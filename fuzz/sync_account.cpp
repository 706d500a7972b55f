// The body of POST /api/sync-account: an account that reads is cut to its limits in whole
// characters, keeps only a colour of its own form, and reads back unchanged when sent again.
#include <cstddef>
#include <cstdint>

#include "base/utf8.h"
#include "bridge/bridge_app_host.h"
#include "fuzz_check.h"

using namespace zephlin;

namespace {

std::size_t characters(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size(); ++n) {
        const std::size_t length = utf8_sequence_length(text.substr(at));
        FUZZ_CHECK(length > 0);
        at += length;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto account = bridge::read_sync_payload(fuzz::as_text(data, size));
    if (!account || !*account) return 0;
    const WorkshopAccount& a = **account;
    FUZZ_CHECK(characters(a.id) <= 80 && characters(a.email) <= 120 && characters(a.nickname) <= 48);
    FUZZ_CHECK(a.avatarColor.starts_with('#') && a.avatarColor.size() <= 9);

    const std::string again = "{\"user\":" + serialize_workshop_account(a) + "}";
    const auto back = bridge::read_sync_payload(again);
    FUZZ_CHECK(back && *back && **back == a);
    return 0;
}
