#pragma once
// The wallet as the bridge's paid routes see it: the page view, and a charge
// or a refund that each read, change and save the wallet file as one step
// under the wallet's lock, so no other writer's change is lost in between.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"

namespace zephlin::bridge {

struct ChargeOutcome {
    enum class Kind {
        owned,         // already paid for: nothing charged, nothing written
        free_claim,    // the one free community item: nothing charged, recorded as owned
        paid,          // `price` taken and the id recorded as owned
        insufficient,  // not enough copper: nothing written
        save_failed,   // the wallet could not be written: nothing changed
    };
    Kind kind = Kind::owned;
    std::uint64_t copper = 0;  // the balance seen (insufficient)
    std::string error;         // the save's error text (save_failed)
};

class BridgeWallet {
public:
    virtual ~BridgeWallet() = default;
    // False when there is no sync folder, hence no wallet.
    virtual bool available() = 0;
    // The page view of the stored wallet (of an empty one without a sync folder).
    virtual Json view() = 0;
    // Charges `price` copper for the community item `id` (see ChargeOutcome).
    virtual ChargeOutcome charge(std::string_view id, std::uint64_t price) = 0;
    // Gives `amount` back and forgets that `id` is owned; a failed save is dropped.
    virtual void refund(std::string_view id, std::uint64_t amount) = 0;
};

}  // namespace zephlin::bridge
