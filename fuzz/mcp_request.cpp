// JSON-RPC bodies as assistants post them to the bridge's "/mcp": every body gets one
// reply object with "jsonrpc" "2.0", an "id", and exactly one of "result" and "error",
// which writes as JSON; the tools that would apply something never reach the host.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/mcp_endpoint.h"
#include "fuzz_check.h"

using namespace zephlin;

namespace {

class Host final : public bridge::WorkshopBridgeHost {
public:
    std::expected<Json, std::string> bridge_current_state() override {
        return Json{{"account", nullptr}, {"keyboard", nullptr}, {"skin", nullptr}};
    }
    std::expected<Json, std::string> bridge_sync_account(std::string_view) override { return fail(); }
    std::vector<std::string> bridge_unlocked_official_ids() override { return {}; }
    std::optional<std::string> bridge_referral_code() override { return std::nullopt; }
    std::expected<Json, std::string> bridge_apply_skin(std::string_view) override { return fail(); }
    std::expected<Json, std::string> bridge_apply_keyboard(std::string_view) override { return fail(); }

private:
    static std::expected<Json, std::string> fail() {
        FUZZ_CHECK(!"the MCP endpoint changes nothing");
        return std::unexpected(std::string());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Host host;
    const Json reply = bridge::handle_mcp_request(fuzz::as_text(data, size), host);
    FUZZ_CHECK(reply.is_object());
    FUZZ_CHECK(reply.value("jsonrpc", "") == "2.0");
    FUZZ_CHECK(reply.contains("id"));
    FUZZ_CHECK(reply.contains("result") != reply.contains("error"));
    FUZZ_CHECK(reply.size() == 3);
    if (reply.contains("error")) {
        const Json& error = reply["error"];
        FUZZ_CHECK(error["code"] == -32700 || error["code"] == -32601);
        FUZZ_CHECK(error["message"].is_string());
        if (error["code"] == -32700) FUZZ_CHECK(reply["id"].is_null());
    }
    const std::string text = write_compact(reply);
    FUZZ_CHECK(parse_strict(text).has_value());
    return 0;
}
