#include "bridge/bridge_routes.h"

#include <array>
#include <string>

#include "base/version.h"
#include "bridge/mcp_endpoint.h"
#include "net/http_head.h"
#include "skins/keyboard_theme.h"
#include "skins/workshop_validation.h"

namespace zephlin::bridge {

namespace {

constexpr std::array<std::string_view, 3> kFreeStarterIds = {"skin_calico", "kb_cream", "sprout"};

// A non-negative integer member counts with its value; anything else (absent,
// negative, 20.0, a text) counts as 0.
std::uint64_t count_member(const Json& body, std::string_view key) {
    if (!body.is_object()) return 0;
    auto it = body.find(key);
    if (it == body.end()) return 0;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer()) {
        const auto n = it->get<std::int64_t>();
        return n < 0 ? 0 : static_cast<std::uint64_t>(n);
    }
    return 0;
}

bool is_true_member(const Json& body, std::string_view key) {
    if (!body.is_object()) return false;
    auto it = body.find(key);
    return it != body.end() && it->is_boolean() && it->get<bool>();
}

std::string item_id(const Json& body) {
    if (!body.is_object()) return "";
    auto it = body.find("id");
    if (it == body.end() || !it->is_string()) return "";
    return std::string(net::trim_http_space(it->get_ref<const std::string&>()));
}

std::expected<Json, std::string> apply_item(ItemKind kind, std::string_view body, WorkshopBridgeHost& host) {
    return kind == ItemKind::skin ? host.bridge_apply_skin(body) : host.bridge_apply_keyboard(body);
}

// The checks the library makes when it stores the item, made before any copper moves.
std::expected<void, std::string> validate_item(ItemKind kind, std::string_view body) {
    if (kind == ItemKind::skin) {
        if (auto skin = validate_workshop_skin(body); !skin) return std::unexpected(skin.error());
    } else if (auto keyboard = parse_workshop_keyboard(body); !keyboard) {
        return std::unexpected(keyboard.error());
    }
    return {};
}

BridgeAnswer apply_community(ItemKind kind, const std::string& id, const Json& parsed, std::string_view body,
                             WorkshopBridgeHost& host, BridgeWallet& wallet) {
    const std::uint64_t price = community_price(kind, parsed);
    if (!wallet.available()) return error_answer(500, "wallet_unavailable");
    if (auto valid = validate_item(kind, body); !valid) return error_answer(400, valid.error());

    const ChargeOutcome charge = wallet.charge(id, price);
    std::uint64_t charged = 0;
    switch (charge.kind) {
        case ChargeOutcome::Kind::insufficient:
            return json_answer(402, Json{{"costCopper", price},
                                         {"error", "insufficient_copper:" + std::to_string(charge.copper) + ":" +
                                                       std::to_string(price)},
                                         {"ok", false},
                                         {"wallet", wallet.view()}});
        case ChargeOutcome::Kind::save_failed:
            return json_answer(402, Json{{"costCopper", price}, {"error", charge.error}, {"ok", false},
                                         {"wallet", wallet.view()}});
        case ChargeOutcome::Kind::paid:
            charged = price;
            break;
        case ChargeOutcome::Kind::owned:
        case ChargeOutcome::Kind::free_claim:
            break;
    }

    auto item = apply_item(kind, body, host);
    if (!item) {
        // The free first item is not given back; a paid one is.
        if (charged > 0) wallet.refund(id, charged);
        return error_answer(400, item.error());
    }
    return json_answer(200, Json{{"alreadyOwned", charge.kind == ChargeOutcome::Kind::owned},
                                 {"costCopper", charged},
                                 {"item", std::move(*item)},
                                 {"ok", true},
                                 {"wallet", wallet.view()}});
}

BridgeAnswer apply_route(ItemKind kind, std::string_view body, WorkshopBridgeHost& host, BridgeWallet& wallet) {
    Json parsed = parse_strict(body).value_or(Json::object());
    const std::string id = item_id(parsed);
    if (id.starts_with(kCommunityIdPrefix)) return apply_community(kind, id, parsed, body, host, wallet);

    bool allowed = false;
    for (std::string_view starter : kFreeStarterIds) allowed = allowed || id == starter;
    if (!allowed)
        for (const std::string& unlocked : host.bridge_unlocked_official_ids()) allowed = allowed || id == unlocked;
    if (!allowed)
        return json_answer(403, Json{{"error", kNeedMysteryBoxText}, {"itemId", id}, {"needGacha", true}, {"ok", false}});

    auto item = apply_item(kind, body, host);
    if (!item) return error_answer(400, item.error());
    return json_answer(200, Json{{"costCopper", 0}, {"item", std::move(*item)}, {"ok", true}, {"wallet", wallet.view()}});
}

BridgeAnswer wallet_route(WorkshopBridgeHost& host, BridgeWallet& wallet) {
    Json view = wallet.view();
    Json unlocked = host.bridge_unlocked_official_ids();
    auto code = host.bridge_referral_code();
    Json starters = Json::array();
    for (std::string_view id : kFreeStarterIds) starters.push_back(id);
    return json_answer(200, Json{{"freeStarterOfficialIds", std::move(starters)},
                                 {"ok", true},
                                 {"referralCode", code ? Json(*code) : Json(nullptr)},
                                 {"unlockedOfficialIds", std::move(unlocked)},
                                 {"wallet", std::move(view)}});
}

}  // namespace

std::uint64_t community_price(ItemKind kind, const Json& body) {
    if (kind == ItemKind::keyboard) return 1000;
    const std::uint64_t likes = count_member(body, "likes");
    const std::uint64_t downloads = count_member(body, "downloads");
    if (likes >= 50 || is_true_member(body, "featured") || downloads >= 50) return 4000;
    if (likes >= 15 || downloads >= 10) return 2500;
    return 1500;
}

BridgeAnswer route_bridge_request(std::string_view method, std::string_view path, std::string_view body,
                                  WorkshopBridgeHost& host, BridgeWallet& wallet) {
    if (method == "OPTIONS") return {204, std::nullopt};
    if (method == "GET") {
        if (path == "/health")
            return json_answer(200, Json{{"app", "Zephlin"}, {"mcp", "/mcp"}, {"ok", true}, {"version", kVersion}});
        if (path == "/api/wallet") return wallet_route(host, wallet);
    } else if (method == "POST") {
        if (path == "/api/apply-skin") return apply_route(ItemKind::skin, body, host, wallet);
        if (path == "/api/apply-keyboard") return apply_route(ItemKind::keyboard, body, host, wallet);
        if (path == "/api/sync-account") {
            auto user = host.bridge_sync_account(body);
            if (!user) return error_answer(400, user.error());
            return json_answer(200, Json{{"ok", true}, {"user", std::move(*user)}});
        }
        if (path == "/mcp") return json_answer(200, handle_mcp_request(body, host));
    }
    return error_answer(404, "Not found");
}

}  // namespace zephlin::bridge
