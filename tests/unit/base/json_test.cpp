#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace zephlin {
namespace {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ParseStrict, RefusesWhatALenientReaderAccepts) {
    struct Case {
        const char* name;
        std::string text;
        const char* names;  // a piece the error must contain
    };
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF{}", "byte-order mark"},
        {"line comment", "{\"a\":1 // c\n}", "a"},
        {"block comment", "/* c */ {}", ""},
        {"trailing comma in object", "{\"a\":1,}", ""},
        {"trailing comma in array", "[1,2,]", ""},
        {"content after the value", "{} x", ""},
        {"second value", "{}{}", ""},
        {"empty text", "", ""},
        {"white space only", "  \n", ""},
        {"invalid UTF-8 in a string", "{\"name\":\"a\xFF\"}", "name"},
        {"overlong UTF-8", "[\"\xC0\xAF\"]", ""},
        {"UTF-16 surrogate as UTF-8", "[\"\xED\xA0\x80\"]", ""},
        {"lone surrogate escape", "[\"\\ud800\"]", ""},
        {"raw control character", "[\"a\x01\"]", ""},
        {"non-JSON literal", "[NaN]", ""},
        {"single quotes", "{'a':1}", ""},
        {"number overflow", "[1e400]", ""},
        {"leading zero", "[01]", ""},
        {"repeated member", "{\"scale\":1,\"scale\":2}", "scale: repeated member"},
        {"repeated nested member", "{\"skin\":{\"n\":1,\"n\":1}}", "skin/n: repeated member"},
        {"too deep", nested(129), "nesting deeper than 128"},
        {"NUL after the value", std::string("{\"a\":1}\0garbage\xFF", 16), "NUL byte at offset 7"},
        {"NUL after white space", std::string("{} \0", 4), "NUL"},
        {"NUL inside a string", std::string("[\"a\0b\"]", 7), "NUL"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_strict(c.text);
        ASSERT_FALSE(parsed.has_value()) << c.name;
        EXPECT_NE(parsed.error().message.find(c.names), std::string::npos)
            << c.name << ": " << parsed.error().message;
    }
}

TEST(ParseStrict, AcceptsStrictJson) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"surrounding white space", " \t\r\n{\"a\":[1,2.5,-3,true,null,\"x\"]} \n"},
        {"deepest allowed nesting", nested(128)},
        {"escaped surrogate pair", "[\"\\ud83d\\ude00\"]"},
        {"multi-byte UTF-8", "[\"\xE7\x8C\xAB\xF0\x9F\x98\x80\"]"},
        {"scalar at top level", "42"},
        {"same key in sibling objects", "[{\"a\":1},{\"a\":2}]"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_strict(c.text);
        EXPECT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error().message;
    }
    EXPECT_EQ(parse_strict("[\"\\ud83d\\ude00\"]")->at(0).get<std::string>(), "\xF0\x9F\x98\x80");
}

TEST(ParseStrict, OnlyKnownMembersMustNotRepeat) {
    std::vector<std::string> asked;
    KnownMembers known = [&](std::string_view pointer, std::string_view key) {
        asked.push_back(std::string(pointer) + "|" + std::string(key));
        return key == "scale";
    };
    auto unknown_twice = parse_strict(R"({"extra":1,"extra":2,"scale":1})", &known);
    ASSERT_TRUE(unknown_twice.has_value());
    EXPECT_EQ(unknown_twice->at("extra"), 2);

    auto known_twice = parse_strict(R"({"skin":[{"scale":1,"scale":1}]})", &known);
    ASSERT_FALSE(known_twice.has_value());
    EXPECT_EQ(known_twice.error().message, "skin/0/scale: repeated member");
    EXPECT_EQ(asked.back(), "/skin/0|scale");
}

TEST(ParseStrict, TopLevelMembersAreKnownOnlyAtTheTop) {
    KnownMembers known = top_level_members({"scale", "name"});
    EXPECT_FALSE(parse_strict(R"({"scale":1,"scale":2})", &known).has_value());
    EXPECT_TRUE(parse_strict(R"({"x":1,"x":2,"inner":{"scale":1,"scale":2}})", &known).has_value());
}

TEST(FieldReaders, CheckNumberKindsExactly) {
    auto doc = parse_strict(R"({"five":5,"fiveFloat":5.0,"minus":-1,"big":4294967296,"one":1,
        "u64max":18446744073709551615,"huge":18446744073709551616,"text":"5","flag":true,"nothing":null})");
    ASSERT_TRUE(doc.has_value());
    const Json& o = *doc;

    EXPECT_EQ(read_u32(o, "five").value(), 5u);
    EXPECT_EQ(read_i32(o, "minus").value(), -1);
    EXPECT_EQ(read_u64(o, "u64max").value(), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(read_f64(o, "one").value(), 1.0);
    EXPECT_EQ(read_f64(o, "fiveFloat").value(), 5.0);
    EXPECT_EQ(read_bool(o, "flag").value(), true);
    EXPECT_EQ(read_string(o, "text").value(), "5");
    EXPECT_EQ(read_u8(o, "five").value(), 5);

    struct Refusal {
        std::expected<int64_t, JsonError> (*read)(const Json&, std::string_view);
        const char* key;
        const char* message;
    };
    auto u32 = [](const Json& j, std::string_view k) -> std::expected<int64_t, JsonError> { return read_u32(j, k); };
    auto u8 = [](const Json& j, std::string_view k) -> std::expected<int64_t, JsonError> { return read_u8(j, k); };
    auto i32 = [](const Json& j, std::string_view k) -> std::expected<int64_t, JsonError> { return read_i32(j, k); };
    auto i64 = [](const Json& j, std::string_view k) -> std::expected<int64_t, JsonError> { return read_i64(j, k); };
    const Refusal refusals[] = {
        {u32, "fiveFloat", "fiveFloat: expected an integer"},
        {u32, "minus", "minus: expected a non-negative integer"},
        {u32, "big", "big: out of range"},
        {u8, "big", "big: out of range"},
        {i32, "big", "big: out of range"},
        {i64, "u64max", "u64max: out of range"},
        {i64, "huge", "huge: expected an integer"},
        {u32, "text", "text: expected an integer"},
        {u32, "absent", "absent: missing"},
        {u32, "nothing", "nothing: expected an integer"},
    };
    for (const Refusal& r : refusals) {
        auto got = r.read(o, r.key);
        ASSERT_FALSE(got.has_value()) << r.key;
        EXPECT_EQ(got.error().message, r.message);
    }
    EXPECT_EQ(read_f64(o, "text").error().message, "text: expected a number");
    EXPECT_EQ(read_bool(o, "five").error().message, "five: expected true or false");
    EXPECT_EQ(read_string(o, "five").error().message, "five: expected a string");
}

TEST(FieldReaders, OptionalTakesAbsentAndNullAsNothing) {
    auto o = parse_strict(R"({"n":null,"v":7,"f":1.5})").value();
    EXPECT_EQ(optional_u32(o, "absent").value(), std::nullopt);
    EXPECT_EQ(optional_u32(o, "n").value(), std::nullopt);
    EXPECT_EQ(optional_u32(o, "v").value(), 7u);
    EXPECT_EQ(optional_u32(o, "f").error().message, "f: expected an integer");
    EXPECT_EQ(optional_string(o, "v").error().message, "v: expected a string");
}

TEST(FormatDouble, ShortestRoundTripWithPointZero) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1.0, "1.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1.0 / 3.0, "0.3333333333333333"},
        {100.0, "100.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {1e21, "1e21"},
        {123456.789, "123456.789"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {1e-6, "1e-6"},
        {1.25e-7, "1.25e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_double(c.value), c.text);
    for (const Case& c : cases) {
        if (!std::isfinite(c.value)) continue;
        EXPECT_EQ(std::strtod(format_double(c.value).c_str(), nullptr), c.value) << c.text;
    }
}

TEST(Writers, ExactBytes) {
    Json map = Json::object();
    map["b"] = 1;
    map["a"] = Json::array({1.0, 0.5, -3, "x\"\\\n\t\x01\x7f"});
    map["\xC3\xA9"] = nullptr;  // sorts after every ASCII key
    map["B"] = true;
    EXPECT_EQ(write_compact(map), "{\"B\":true,\"a\":[1.0,0.5,-3,\"x\\\"\\\\\\n\\t\\u0001\x7f\"],\"b\":1,\"\xC3\xA9\":null}");

    RecordWriter nested;
    nested.add("z", 1).add("a", 2.0);
    RecordWriter w;
    w.add("zeta", std::string("s"))
        .add("alpha", 1.5)
        .add("count", uint64_t{18446744073709551615u})
        .add("neg", -7)
        .add("flag", false)
        .add("gone", std::optional<int>{})
        .add("map", Json{{"y", 1}, {"x", 2}})
        .add_raw("inner", nested.finish())
        .add("bad", std::string_view("a\xFFz"));
    EXPECT_EQ(w.finish(),
              "{\"zeta\":\"s\",\"alpha\":1.5,\"count\":18446744073709551615,\"neg\":-7,\"flag\":false,"
              "\"gone\":null,\"map\":{\"x\":2,\"y\":1},\"inner\":{\"z\":1,\"a\":2.0},\"bad\":\"a\xEF\xBF\xBDz\"}");
    EXPECT_EQ(RecordWriter().finish(), "{}");
}

TEST(Writers, PrettyFormWithTwoSpaces) {
    Json value = {{"b", Json::array({1, Json::object(), Json::array()})}, {"a", 0.5}};
    EXPECT_EQ(write_pretty(value), "{\n  \"a\": 0.5,\n  \"b\": [\n    1,\n    {},\n    []\n  ]\n}");
    EXPECT_EQ(write_pretty(Json("x")), "\"x\"");
}

TEST(Writers, OutputReadsBackStrictly) {
    auto doc = parse_strict(R"({"k":[1,2.25,{"\u0000":"\ud83d\ude00"}],"e":1e300})").value();
    auto again = parse_strict(write_compact(doc));
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(*again, doc);
}

}  // namespace
}  // namespace zephlin
