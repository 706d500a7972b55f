#include "bridge/bridge_file_wallet.h"

#include <algorithm>

#include "base/paths.h"

namespace zephlin::bridge {

namespace {

// The change function's way of saying "decided, write nothing".
constexpr std::string_view kNoWrite = "bridge: nothing to write";

}  // namespace

bool FileBridgeWallet::available() { return !sync_().empty(); }

Json FileBridgeWallet::view() {
    // A wallet that cannot be read shows as an empty one.
    const WalletView view = load_wallet_view(sync_()).value_or(wallet_view_of(WalletRecord{}));
    return parse_strict(wallet_view_json(view)).value_or(Json::object());
}

ChargeOutcome charge_wallet_record(WalletRecord& w, std::string_view id, std::uint64_t price) {
    ChargeOutcome out;
    if (std::ranges::find(w.owned_ugc_ids, id) != w.owned_ugc_ids.end()) {
        out.kind = ChargeOutcome::Kind::owned;
        return out;
    }
    if (!w.ugc_free_claimed) {
        w.ugc_free_claimed = true;
        out.kind = ChargeOutcome::Kind::free_claim;
    } else if (w.copper < price) {
        out.kind = ChargeOutcome::Kind::insufficient;
        out.copper = w.copper;
        return out;
    } else {
        w.copper -= price;
        out.kind = ChargeOutcome::Kind::paid;
    }
    w.owned_ugc_ids.emplace_back(id);
    return out;
}

void refund_wallet_record(WalletRecord& w, std::string_view id, std::uint64_t amount) {
    w.copper = saturating_add_u64(w.copper, amount);
    std::erase(w.owned_ugc_ids, std::string(id));
}

ChargeOutcome FileBridgeWallet::charge(std::string_view id, std::uint64_t price) {
    ChargeOutcome out;
    bool decided_without_write = false;
    auto saved = update_wallet(sync_(), [&](WalletRecord& w) -> std::expected<void, std::string> {
        out = charge_wallet_record(w, id, price);
        decided_without_write =
            out.kind == ChargeOutcome::Kind::owned || out.kind == ChargeOutcome::Kind::insufficient;
        if (decided_without_write) return std::unexpected(std::string(kNoWrite));
        w.updated_at = wallet_now_ms();
        return {};
    });
    if (saved || decided_without_write) return out;
    // Nothing was written: an unreadable wallet, a lock not granted, a failed save.
    return {ChargeOutcome::Kind::save_failed, 0, saved.error()};
}

void FileBridgeWallet::refund(std::string_view id, std::uint64_t amount) {
    // A refund that cannot be saved is lost; the apply's failure is what the caller reports.
    (void)update_wallet(sync_(), [&](WalletRecord& w) -> std::expected<void, std::string> {
        refund_wallet_record(w, id, amount);
        return {};
    });
}

std::shared_ptr<BridgeWallet> program_bridge_wallet() {
    return std::make_shared<FileBridgeWallet>([] { return sync_folder(); });
}

}  // namespace zephlin::bridge
