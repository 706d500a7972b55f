// The bridge's routes as a whole, behind a request head that passed: the body's id, the
// price from its counters, the pack's validation and the charge. Input: one byte picks the
// route, one byte the wallet's free claim, four bytes its copper, the rest is the body.
// Whatever comes, the answer is one of the bridge's statuses with a JSON body; copper only
// moves for an answered purchase of a valid pack, by exactly its price; a refused one
// leaves the wallet as it was.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "bridge/bridge_app_host.h"
#include "bridge/bridge_file_wallet.h"
#include "bridge/bridge_routes.h"
#include "fuzz_check.h"
#include "skins/keyboard_theme.h"
#include "skins/workshop_skin.h"
#include "skins/workshop_validation.h"

using namespace zephlin;

namespace {

struct Route {
    std::string_view method, path;
};
constexpr std::array<Route, 8> kRoutes = {{{"POST", "/api/apply-skin"},
                                           {"POST", "/api/apply-keyboard"},
                                           {"POST", "/api/sync-account"},
                                           {"GET", "/api/wallet"},
                                           {"GET", "/health"},
                                           {"POST", "/mcp"},
                                           {"OPTIONS", "/api/apply-skin"},
                                           {"POST", "/api/elsewhere"}}};

// The library's own checks, without the files.
class CheckingHost final : public bridge::WorkshopBridgeHost {
public:
    std::expected<Json, std::string> bridge_current_state() override {
        return Json{{"account", nullptr}, {"keyboard", nullptr}, {"skin", nullptr}};
    }
    std::expected<Json, std::string> bridge_sync_account(std::string_view body) override {
        auto account = bridge::read_sync_payload(body);
        if (!account) return std::unexpected(account.error());
        return *account ? workshop_account_to_value(**account) : Json(nullptr);
    }
    std::vector<std::string> bridge_unlocked_official_ids() override { return {"skin_moon"}; }
    std::optional<std::string> bridge_referral_code() override { return std::nullopt; }
    std::expected<Json, std::string> bridge_apply_skin(std::string_view body) override {
        auto skin = validate_workshop_skin(body);
        if (!skin) return std::unexpected(skin.error());
        return parse_strict(serialize_workshop_skin_meta(workshop_skin_meta_of(*skin))).value_or(Json::object());
    }
    std::expected<Json, std::string> bridge_apply_keyboard(std::string_view body) override {
        auto keyboard = parse_workshop_keyboard(body);
        if (!keyboard) return std::unexpected(keyboard.error());
        return workshop_keyboard_to_value(*keyboard);
    }
};

class MemoryWallet final : public bridge::BridgeWallet {
public:
    WalletRecord record;
    bool available() override { return true; }
    Json view() override { return parse_strict(wallet_view_json(wallet_view_of(record))).value_or(Json::object()); }
    bridge::ChargeOutcome charge(std::string_view id, std::uint64_t price) override {
        return bridge::charge_wallet_record(record, id, price);
    }
    void refund(std::string_view id, std::uint64_t amount) override {
        bridge::refund_wallet_record(record, id, amount);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const Route route = kRoutes[data[0] % kRoutes.size()];
    MemoryWallet wallet;
    wallet.record.ugc_free_claimed = data[1] & 1;
    if (data[1] & 2) wallet.record.owned_ugc_ids = {"comm_owned"};
    wallet.record.copper = std::uint64_t(data[2]) << 24 | std::uint64_t(data[3]) << 16 | data[4] << 8 | data[5];
    const WalletRecord before = wallet.record;
    const std::string_view body = fuzz::as_text(data + 6, size - 6);

    CheckingHost host;
    const bridge::BridgeAnswer answer = bridge::route_bridge_request(route.method, route.path, body, host, wallet);

    const std::array<int, 7> statuses = {200, 204, 400, 402, 403, 404, 500};
    FUZZ_CHECK(std::ranges::find(statuses, answer.status) != statuses.end());
    FUZZ_CHECK(answer.body.has_value() == (answer.status != 204));
    if (!answer.body) return 0;
    const auto reply = parse_strict(*answer.body);
    FUZZ_CHECK(reply && reply->is_object());

    const bool apply = route.path == "/api/apply-skin" || route.path == "/api/apply-keyboard";
    if (!apply || route.method != "POST" || answer.status != 200) {
        // Nothing bought: a refused purchase, a refund after a failed apply, or no purchase at all.
        FUZZ_CHECK(wallet.record.copper == before.copper);
        return 0;
    }
    const std::uint64_t cost = reply->at("costCopper").get<std::uint64_t>();
    FUZZ_CHECK(before.copper - wallet.record.copper == cost);
    if (cost > 0) {
        const bool keyboard = route.path == "/api/apply-keyboard";
        FUZZ_CHECK(keyboard ? cost == 1000 : (cost == 1500 || cost == 2500 || cost == 4000));
        FUZZ_CHECK(keyboard ? parse_workshop_keyboard(body).has_value() : validate_workshop_skin(body).has_value());
    }
    return 0;
}
