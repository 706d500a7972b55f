#pragma once
// The bridge's tool server for AI assistants on this machine: JSON-RPC 2.0
// over POST "/mcp", one request object per HTTP request, stateless. It lets an
// assistant read the workshop skin format and the user's current skin; the two
// tools that would apply something are declared but always refuse.

#include <string_view>

#include "base/json.h"
#include "bridge/bridge_host.h"

namespace zephlin::bridge {

inline constexpr std::string_view kMcpProtocolVersion = "2024-11-05";
inline constexpr std::string_view kMcpServerName = "zephlin-desktop";
inline constexpr std::string_view kMcpDisabledText = "disabled: skins are unlocked via the in-app Mystery Box";

// The reply value for one request body (always a reply, errors included).
Json handle_mcp_request(std::string_view body, WorkshopBridgeHost& host);

// The skin format summary that the tool "get_cat_schema" answers.
Json cat_schema();

}  // namespace zephlin::bridge
