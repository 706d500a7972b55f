// wallet.json: whatever the reader accepts, the writer writes back as a file the reader
// accepts with the same record (members it does not know included), and writing that
// again changes no byte. The view's split of copper always adds up.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "wallet/wallet.h"

using namespace zephlin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto record = parse_wallet(fuzz::as_text(data, size));
    if (!record) return 0;

    const std::string written = serialize_wallet(*record);
    auto back = parse_wallet(written);
    FUZZ_CHECK(back);
    FUZZ_CHECK(back->v == kWalletVersion);
    back->v = record->v;
    FUZZ_CHECK(*back == *record);
    FUZZ_CHECK(serialize_wallet(*back) == written);

    const WalletView view = wallet_view_of(*record);
    FUZZ_CHECK(view.gold * 10000 + view.silver * 100 + view.rem_copper == record->copper);
    FUZZ_CHECK(view.silver < 100 && view.rem_copper < 100);
    (void)wallet_view_json(view);
    return 0;
}
