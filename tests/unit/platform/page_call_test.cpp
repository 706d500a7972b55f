// Which scripts the web view runs as a call of one constant function, and what it passes.

#include <gtest/gtest.h>

#include "platform/page_call.h"

namespace zephlin::platform {
namespace {

TEST(PageCall, ReadsTheShellsCallsAndNothingElse) {
    struct Case {
        const char* name;
        std::string script;
        std::optional<PageCall> want;
    };
    const Case cases[] = {
        {"an event", R"(window.__X__&&window.__X__.event([3,4],{"event":"key","payload":{"k":"a);"}});)",
         PageCall{"__X__", "event", R"([3,4],{"event":"key","payload":{"k":"a);"}})"}},
        {"an answer", "window.I&&window.I.settle(7,true,null);", PageCall{"I", "settle", "7,true,null"}},
        {"no arguments", "window.$a1&&window.$a1.ping();", PageCall{"$a1", "ping", ""}},
        {"another object in the call", "window.A&&window.B.event(1);", std::nullopt},
        {"an assignment", "window.__zephlinMood = {\"zoom\":1};", std::nullopt},
        {"no guard", "window.A.event(1);", std::nullopt},
        {"a second statement", "window.A&&window.A.f(1);alert(2)", std::nullopt},
        {"no semicolon", "window.A&&window.A.f(1)", std::nullopt},
        {"a computed name", "window.A&&window.A[f](1);", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = parse_page_call(c.script);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got) continue;
        EXPECT_EQ(got->object, c.want->object);
        EXPECT_EQ(got->function, c.want->function);
        EXPECT_EQ(got->args, c.want->args);
    }
}

}  // namespace
}  // namespace zephlin::platform
