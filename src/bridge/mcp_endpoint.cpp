#include "bridge/mcp_endpoint.h"

#include <string>

#include "base/version.h"

namespace zephlin::bridge {

namespace {

Json tool(std::string_view name, std::string_view description, Json schema) {
    return Json{{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

Json tool_list() {
    const Json empty_schema = {{"type", "object"}, {"properties", Json::object()}};
    auto one_object = [](std::string_view member) {
        return Json{{"type", "object"},
                    {"properties", {{std::string(member), {{"type", "object"}}}}},
                    {"required", Json::array({member})}};
    };
    return Json::array({
        tool("get_cat_schema",
             "Return the Zephlin .zephlin v1 skin schema, default colors, proportions, skeleton ranges, and part keys.",
             empty_schema),
        tool("get_current_skin", "Return the currently active skin and keyboard theme on the user's desktop Zephlin.",
             empty_schema),
        tool("apply_cat_skin", "Disabled: skins are unlocked via the in-app Mystery Box.", one_object("skin")),
        tool("apply_keyboard_theme", "Disabled: keyboard themes are unlocked via the in-app Mystery Box.",
             one_object("keyboard")),
    });
}

Json text_result(std::string text, bool failed) {
    Json result = {{"content", Json::array({{{"type", "text"}, {"text", std::move(text)}}})}};
    if (failed) result["isError"] = true;
    return result;
}

std::string pretty_or_empty(const Json& value) {
    try {
        return write_pretty(value);
    } catch (const std::exception&) {
        return "";
    }
}

Json call_tool(const Json& params, WorkshopBridgeHost& host) {
    std::string name;
    if (params.is_object())
        if (auto it = params.find("name"); it != params.end() && it->is_string()) name = it->get<std::string>();
    if (name == "get_cat_schema") return text_result(pretty_or_empty(cat_schema()), false);
    if (name == "get_current_skin") {
        auto state = host.bridge_current_state();
        if (!state) return text_result(state.error(), true);
        return text_result(pretty_or_empty(*state), false);
    }
    if (name == "apply_cat_skin" || name == "apply_keyboard_theme") return text_result(std::string(kMcpDisabledText), true);
    return text_result("Unknown MCP tool: " + name, true);
}

const Json* member(const Json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

}  // namespace

Json cat_schema() {
    Json colors = {
        {"fur", "#fffaf3"},      {"bodyGradient", "#e8d9cd"}, {"chest", "#fffdf8"},   {"limbs", "#fff9f2"},
        {"paws", "#fffdf7"},     {"pawPads", "#ec9aab"},      {"earOuter", "#fff8ef"}, {"earInner", "#eeb0ba"},
        {"tail", "#fff7ec"},     {"tailTip", "#f3e5d7"},      {"stripes", "#cba68b"},  {"eyeLeft", "#78b7a9"},
        {"eyeRight", "#83abce"}, {"pupil", "#211d23"},        {"nose", "#db859a"},     {"mouth", "#59413c"},
        {"mask", "#4c3832"},     {"maskAlpha", 0},            {"whiskers", "#8a726a"}, {"armCrease", "#d6bfb2"},
        {"contour", "#362927"},
    };
    Json proportions = {
        {"build", "standard"}, {"headSurface", "dome"},   {"bodyWidth", 1.0},     {"headSize", 1.0},
        {"cheekFullness", 1.0}, {"neckWidth", 1.0},       {"earSize", 1.0},       {"earBaseWidth", 1.0},
        {"earPointiness", 0.5}, {"tailLength", 1.0},      {"tailThickness", 1.0}, {"hindPawStagger", 0.5},
    };
    return Json{
        {"format", "zephlin-workshop-v1"},
        {"formatVersion", 1},
        {"maxBytes", 2097152},
        {"parts", {"ears", "head", "eyes", "body", "leftArm", "rightArm", "hindLegs", "hindPaws", "tail"}},
        {"anchors", {"headTop", "face", "neck", "tailTip"}},
        {"defaultColors", std::move(colors)},
        {"defaultProportions", std::move(proportions)},
        {"defaultSkeleton", {{"headOffsetY", 0}, {"earSpread", 0}, {"armSpread", 0}, {"tailAngle", 0}}},
        {"defaultFeatures",
         {{"showDefaultNose", true}, {"showDefaultMouth", true}, {"showWhiskers", true}, {"showStripes", false}}},
        {"keyboardFormat", "zephlin-keyboard-v1"},
    };
}

Json handle_mcp_request(std::string_view body, WorkshopBridgeHost& host) {
    auto request = parse_strict(body);
    if (!request)
        return Json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", "Parse error"}}}};

    const Json* id = member(*request, "id");
    const Json* method_value = member(*request, "method");
    const Json* params = member(*request, "params");
    const std::string method = method_value && method_value->is_string() ? method_value->get<std::string>() : "";

    Json reply = {{"jsonrpc", "2.0"}, {"id", id ? *id : Json(nullptr)}};
    if (method == "initialize") {
        reply["result"] = {{"protocolVersion", kMcpProtocolVersion},
                           {"serverInfo", {{"name", kMcpServerName}, {"version", kVersion}}},
                           {"capabilities", {{"tools", Json::object()}}}};
    } else if (method == "notifications/initialized") {
        reply["result"] = Json::object();
    } else if (method == "tools/list") {
        reply["result"] = {{"tools", tool_list()}};
    } else if (method == "tools/call") {
        reply["result"] = call_tool(params ? *params : Json::object(), host);
    } else {
        reply["error"] = {{"code", -32601}, {"message", "Method not found: " + method}};
    }
    return reply;
}

}  // namespace zephlin::bridge
