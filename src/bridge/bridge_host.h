#pragma once
// What the workshop bridge may do to the running program. The server holds one
// shared host and calls it from its connection threads; the program's host
// (bridge_app_host.h) works on the workshop library and the settings.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace zephlin::bridge {

class WorkshopBridgeHost {
public:
    virtual ~WorkshopBridgeHost() = default;
    // The worn pack, the keyboard theme in effect and the account, as
    // {"account", "keyboard", "skin"}; or the library's error text.
    virtual std::expected<Json, std::string> bridge_current_state() = 0;
    // Stores the signed-in workshop account of the body; answers it (object or null).
    virtual std::expected<Json, std::string> bridge_sync_account(std::string_view body) = 0;
    // Item ids unlocked in the mystery box.
    virtual std::vector<std::string> bridge_unlocked_official_ids() = 0;
    // The user's own referral code, if any.
    virtual std::optional<std::string> bridge_referral_code() = 0;
    // Stores the pack of the body and wears it; answers its summary.
    virtual std::expected<Json, std::string> bridge_apply_skin(std::string_view body) = 0;
    // Stores the keyboard theme of the body as the active one; answers it.
    virtual std::expected<Json, std::string> bridge_apply_keyboard(std::string_view body) = 0;
};

}  // namespace zephlin::bridge
