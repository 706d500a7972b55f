#include "bridge/mcp_endpoint.h"

#include <gtest/gtest.h>

#include "bridge_fixture.h"

namespace zephlin {
namespace {

using testing::RecordingHost;

Json rpc(std::string_view body, RecordingHost& host) { return bridge::handle_mcp_request(body, host); }

Json tool_text(const std::string& text, bool failed) {
    Json result = {{"content", Json::array({{{"type", "text"}, {"text", text}}})}};
    if (failed) result["isError"] = true;
    return result;
}

TEST(McpEndpoint, RepliesToEachRequestShape) {
    RecordingHost host;
    struct Case {
        std::string body;
        Json reply;
    };
    const Json error_method = {{"code", -32601}, {"message", "Method not found: ping"}};
    const Case cases[] = {
        {"{", {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", "Parse error"}}}}},
        {R"({"id":1,"id":2,"method":"initialize"})",
         {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", "Parse error"}}}}},
        {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", {{"jsonrpc", "2.0"}, {"id", 7}, {"error", error_method}}},
        {R"({"id":"abc","method":"ping"})", {{"jsonrpc", "2.0"}, {"id", "abc"}, {"error", error_method}}},
        {R"({"id":[1,{"a":null}],"method":"ping"})",
         {{"jsonrpc", "2.0"}, {"id", Json::array({1, {{"a", nullptr}}})}, {"error", error_method}}},
        {R"({"id":-1.5,"method":"ping"})", {{"jsonrpc", "2.0"}, {"id", -1.5}, {"error", error_method}}},
        {R"({"method":"ping"})", {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", error_method}}},
        // A batch, a number, a method that is not text: no method.
        {R"([{"id":1,"method":"initialize"}])",
         {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32601}, {"message", "Method not found: "}}}}},
        {"42", {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32601}, {"message", "Method not found: "}}}}},
        {R"({"id":3,"method":5})",
         {{"jsonrpc", "2.0"}, {"id", 3}, {"error", {{"code", -32601}, {"message", "Method not found: "}}}}},
        {R"({"id":1,"method":"initialize","params":{"protocolVersion":"1999"}})",
         {{"jsonrpc", "2.0"},
          {"id", 1},
          {"result",
           {{"capabilities", {{"tools", Json::object()}}},
            {"protocolVersion", "2024-11-05"},
            {"serverInfo", {{"name", "zephlin-desktop"}, {"version", "0.1.26"}}}}}}},
        {R"({"method":"notifications/initialized"})", {{"jsonrpc", "2.0"}, {"id", nullptr}, {"result", Json::object()}}},
        {R"({"id":2,"method":"tools/call"})",
         {{"jsonrpc", "2.0"}, {"id", 2}, {"result", tool_text("Unknown MCP tool: ", true)}}},
        {R"({"id":2,"method":"tools/call","params":{"name":"draw_cat"}})",
         {{"jsonrpc", "2.0"}, {"id", 2}, {"result", tool_text("Unknown MCP tool: draw_cat", true)}}},
        {R"({"id":2,"method":"tools/call","params":{"name":"apply_cat_skin","arguments":{"skin":{"id":"x"}}}})",
         {{"jsonrpc", "2.0"},
          {"id", 2},
          {"result", tool_text("disabled: skins are unlocked via the in-app Mystery Box", true)}}},
        {R"({"id":2,"method":"tools/call","params":{"name":"apply_keyboard_theme"}})",
         {{"jsonrpc", "2.0"},
          {"id", 2},
          {"result", tool_text("disabled: skins are unlocked via the in-app Mystery Box", true)}}},
    };
    for (const Case& c : cases) EXPECT_EQ(rpc(c.body, host), c.reply) << c.body;
    EXPECT_TRUE(host.applied.empty());  // the disabled tools change nothing
}

TEST(McpEndpoint, ListsTheFourToolsInOrder) {
    RecordingHost host;
    const Json tools = rpc(R"({"id":1,"method":"tools/list"})", host)["result"]["tools"];
    ASSERT_EQ(tools.size(), 4u);
    const char* names[] = {"get_cat_schema", "get_current_skin", "apply_cat_skin", "apply_keyboard_theme"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(tools[i]["name"], names[i]);
        EXPECT_FALSE(tools[i]["description"].get<std::string>().empty());
        EXPECT_EQ(tools[i]["inputSchema"]["type"], "object");
    }
    EXPECT_EQ(tools[2]["inputSchema"]["required"], Json::array({"skin"}));
    EXPECT_EQ(tools[3]["inputSchema"]["required"], Json::array({"keyboard"}));
}

TEST(McpEndpoint, SchemaAndCurrentSkinAreTextPayloads) {
    RecordingHost host;
    const std::string schema =
        rpc(R"({"id":1,"method":"tools/call","params":{"name":"get_cat_schema"}})", host)["result"]["content"][0]["text"];
    EXPECT_TRUE(schema.starts_with("{\n  \"anchors\": [")) << schema.substr(0, 40);
    EXPECT_TRUE(schema.ends_with("}"));
    const Json parsed = Json::parse(schema);
    EXPECT_EQ(parsed["maxBytes"], 2097152);
    EXPECT_EQ(parsed["defaultColors"].size(), 21u);
    EXPECT_NE(schema.find("\"bodyWidth\": 1.0"), std::string::npos);
    EXPECT_NE(schema.find("\"maskAlpha\": 0,"), std::string::npos);

    host.state = Json{{"account", nullptr}, {"keyboard", nullptr}, {"skin", {{"id", "comm_a"}}}};
    Json current = rpc(R"({"id":1,"method":"tools/call","params":{"name":"get_current_skin"}})", host)["result"];
    EXPECT_FALSE(current.contains("isError"));
    EXPECT_EQ(Json::parse(current["content"][0]["text"].get<std::string>())["skin"]["id"], "comm_a");

    host.state = std::unexpected(std::string("library unreadable"));
    current = rpc(R"({"id":1,"method":"tools/call","params":{"name":"get_current_skin"}})", host)["result"];
    EXPECT_EQ(current, tool_text("library unreadable", true));
}

}  // namespace
}  // namespace zephlin
