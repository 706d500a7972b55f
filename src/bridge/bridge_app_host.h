#pragma once
// The program's bridge host: the workshop library (under workshop_lock) and,
// read only, the settings. It holds the application handle and nothing else;
// requests may come before setup has registered the state, and are answered
// from what exists then.

#include <memory>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "bridge/bridge_host.h"
#include "skins/workshop_library.h"

namespace zephlin::bridge {

inline constexpr std::string_view kDefaultAvatarColor = "#141416";

// The account of a "/api/sync-account" body ({"user": account or null}), cleaned:
// id, email and nickname cut to 80, 120 and 48 characters, an avatar colour kept
// only when it starts with "#" and has at most 9 bytes. None for a null user.
std::expected<std::optional<WorkshopAccount>, std::string> read_sync_payload(std::string_view body);

class AppBridgeHost final : public WorkshopBridgeHost {
public:
    explicit AppBridgeHost(AppHandle& app) : app_(app) {}

    std::expected<Json, std::string> bridge_current_state() override;
    std::expected<Json, std::string> bridge_sync_account(std::string_view body) override;
    std::vector<std::string> bridge_unlocked_official_ids() override;
    std::optional<std::string> bridge_referral_code() override;
    std::expected<Json, std::string> bridge_apply_skin(std::string_view body) override;
    std::expected<Json, std::string> bridge_apply_keyboard(std::string_view body) override;

private:
    AppHandle& app_;
};

}  // namespace zephlin::bridge
