#pragma once
// The bridge's view of the wallet file in the sync folder (wallet/wallet.h):
// each charge and each refund is one update_wallet call, so the read, the
// change and the save happen under the wallet lock, with no other writer's
// change lost in between.

#include <filesystem>
#include <functional>

#include "bridge/bridge_wallet.h"
#include "wallet/wallet.h"

namespace zephlin::bridge {

// The decision of a charge on a record: owned and insufficient leave it as it
// was; the free claim and a payment record the id as owned.
ChargeOutcome charge_wallet_record(WalletRecord& wallet, std::string_view id, std::uint64_t price);
// Gives `amount` back and forgets that `id` is owned.
void refund_wallet_record(WalletRecord& wallet, std::string_view id, std::uint64_t amount);

class FileBridgeWallet final : public BridgeWallet {
public:
    // `sync` answers the sync folder, empty when there is none.
    explicit FileBridgeWallet(std::function<std::filesystem::path()> sync) : sync_(std::move(sync)) {}

    bool available() override;
    Json view() override;
    ChargeOutcome charge(std::string_view id, std::uint64_t price) override;
    void refund(std::string_view id, std::uint64_t amount) override;

private:
    std::function<std::filesystem::path()> sync_;
};

// The program's wallet: the sync folder of base/paths.h.
std::shared_ptr<BridgeWallet> program_bridge_wallet();

}  // namespace zephlin::bridge
