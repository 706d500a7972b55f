#pragma once
// The bridge's routes: one request (method, path, body text) in, one answer
// out. The transport (bridge_server.h) has already checked the host and the
// origin and read the whole body.

#include <cstdint>
#include <string_view>

#include "bridge/bridge_host.h"
#include "bridge/bridge_http.h"
#include "bridge/bridge_wallet.h"

namespace zephlin::bridge {

inline constexpr std::string_view kCommunityIdPrefix = "comm_";
inline constexpr std::string_view kNeedMysteryBoxText = "disabled: skins are unlocked via the in-app Mystery Box";

enum class ItemKind { skin, keyboard };

// The copper price of a community item of `kind`, from the "likes", "downloads"
// and "featured" members the workshop site sends beside the pack.
std::uint64_t community_price(ItemKind kind, const Json& body);

BridgeAnswer route_bridge_request(std::string_view method, std::string_view path, std::string_view body,
                                  WorkshopBridgeHost& host, BridgeWallet& wallet);

}  // namespace zephlin::bridge
