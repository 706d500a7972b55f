#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "base/base64.h"
#include "skins/keyboard_theme.h"
#include "skins/svg_scan.h"
#include "skins/workshop_rules.h"
#include "skins/workshop_validation.h"

namespace zephlin {
namespace {

const std::string kBadId(kBadWorkshopIdMessage);
const std::string kBadColour(kBadWorkshopColourMessage);

TEST(WorkshopRules, FileIdsAndColours) {
    const std::pair<std::string, bool> ids[] = {
        {"CON", false}, {"Lpt3", false}, {"com0", false}, {"nul", false}, {"aux", false}, {"prn", false},
        {"com10", true}, {"coma", true}, {"con_1", true}, {std::string(80, 'a'), true}, {std::string(81, 'a'), false},
        {"", false}, {"a.b", false}, {"a b", false}, {"a/b", false}, {"..", false}, {"caf\xc3\xa9", false},
        {"Zed-2_x", true},
    };
    for (const auto& [id, ok] : ids) {
        SCOPED_TRACE(id);
        auto r = check_workshop_file_id(id);
        EXPECT_EQ(r.has_value(), ok);
        if (!ok) {
            EXPECT_EQ(r.error(), kBadId);
        }
    }
    const std::pair<std::string, bool> colours[] = {
        {"#ABCDEF", true}, {"#abcdef80", true}, {"#aBc123", true}, {"#abc", false}, {"abcdef", false},
        {"#abcdeg", false}, {"#abcdef8", false}, {"#abcd", false}, {"#abcdef800", false}, {"", false},
    };
    for (const auto& [colour, ok] : colours) {
        SCOPED_TRACE(colour);
        auto r = check_workshop_colour(colour);
        EXPECT_EQ(r.has_value(), ok);
        if (!ok) {
            EXPECT_EQ(r.error(), kBadColour);
        }
    }
}

Json theme_value() {
    return Json::parse(R"({"format":"zephlin-keyboard-v1","formatVersion":1,"id":"mint-board","name":"Mint",
        "author":"ana","tags":["green"],"colors":{"caseOuter":"#112233","caseInner":"#112233","keyAlpha":"#AABBCC",
        "keyMod":"#aabbcc80","keyAccent":"#000000","keyLegend":"#ffffff","mouseBody":"#123456","mouseWheel":"#654321"},
        "darkText":false})");
}

std::string text_of(const Json& v) { return v.dump(); }

TEST(KeyboardTheme, ReadingAndRulesInOrder) {
    const std::string kFormat(kKeyboardFormatMessage);
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        std::string error;  // empty: accepted; otherwise a part of the message
    };
    const Case cases[] = {
        {"the fixture", [](Json&) {}, ""},
        {"extra members at the top and in colors", [](Json& v) { v["likes"] = 3; v["colors"]["glow"] = "x"; }, ""},
        {"empty name, author and tags", [](Json& v) { v["name"] = ""; v["author"] = ""; v["tags"] = Json::array(); }, ""},
        {"version 2", [](Json& v) { v["formatVersion"] = 2; }, kFormat},
        {"version 1.0 is not an integer", [](Json& v) { v["formatVersion"] = 1.0; }, "formatVersion"},
        {"negative version", [](Json& v) { v["formatVersion"] = -1; }, "formatVersion"},
        {"missing darkText", [](Json& v) { v.erase("darkText"); }, "darkText: missing"},
        {"missing colour", [](Json& v) { v["colors"].erase("mouseWheel"); }, "colors/mouseWheel: missing"},
        {"a tag that is a number", [](Json& v) { v["tags"] = {1}; }, "tags/0"},
        {"wrong format and wrong colours", [](Json& v) { v["format"] = "zephlin-keyboard-v2"; v["colors"]["keyMod"] = "red"; }, kFormat},
        {"81-byte id with a bad colour", [](Json& v) { v["id"] = std::string(81, 'k'); v["colors"]["keyMod"] = "red"; }, kBadId},
        {"reserved id", [](Json& v) { v["id"] = "con"; }, kBadId},
        {"four-digit colour", [](Json& v) { v["colors"]["keyLegend"] = "#fff0"; }, kBadColour},
        {"colour without #", [](Json& v) { v["colors"]["caseOuter"] = "112233"; }, kBadColour},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json v = theme_value();
        c.edit(v);
        auto k = parse_workshop_keyboard(text_of(v));
        if (c.error.empty()) {
            EXPECT_TRUE(k.has_value()) << k.error();
        } else {
            ASSERT_FALSE(k.has_value());
            EXPECT_NE(k.error().find(c.error), std::string::npos) << k.error();
        }
    }
}

TEST(KeyboardTheme, TextFaultsSizeAndWriting) {
    std::string good = text_of(theme_value());
    auto syntax = parse_workshop_keyboard("{\n  \"format\": }");
    ASSERT_FALSE(syntax);
    EXPECT_NE(syntax.error().find("line 2"), std::string::npos) << syntax.error();
    EXPECT_FALSE(parse_workshop_keyboard(good + " x"));
    EXPECT_TRUE(parse_workshop_keyboard(good + " \n\t"));
    auto twice = parse_workshop_keyboard(good.substr(0, good.size() - 1) + R"(,"id":"other"})");
    ASSERT_FALSE(twice);

    // The size is tested on bytes before anything is read.
    std::string exact = good + std::string(kMaxKeyboardThemeBytes - good.size(), ' ');
    EXPECT_TRUE(parse_workshop_keyboard(exact));
    EXPECT_EQ(parse_workshop_keyboard(exact + " ").error(), std::string(kKeyboardTooLargeMessage));

    Json extra = theme_value();
    extra["likes"] = 9;
    auto k = parse_workshop_keyboard(text_of(extra));
    ASSERT_TRUE(k);
    EXPECT_EQ(serialize_workshop_keyboard(*k),
              R"({"format":"zephlin-keyboard-v1","formatVersion":1,"id":"mint-board","name":"Mint","author":"ana",)"
              R"("tags":["green"],"colors":{"caseOuter":"#112233","caseInner":"#112233","keyAlpha":"#AABBCC",)"
              R"("keyMod":"#aabbcc80","keyAccent":"#000000","keyLegend":"#ffffff","mouseBody":"#123456",)"
              R"("mouseWheel":"#654321"},"darkText":false})");
}

// A PNG of the given size: signature, header chunk and end chunk (45 bytes),
// plus `extra` bytes placed before the end chunk.
std::string png(uint32_t width, uint32_t height, std::string extra = "") {
    std::string d("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) d += char((v >> shift) & 0xFF);
    d += std::string("\x08\x06\0\0\0", 5) + std::string("\x12\x34\x56\x78", 4) + extra;
    d += std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    return d;
}

std::string png_url(const std::string& data) { return "data:image/png;base64," + base64_encode(data); }
std::string svg_url(const std::string& svg) { return "data:image/svg+xml;base64," + base64_encode(svg); }

TEST(LayerImage, PngHeaderRule) {
    const std::pair<std::string, bool> cases[] = {
        {png_url(png(1, 1)), true},
        {png_url(png(2048, 2048)), true},
        {png_url(png(300, 20, std::string(100, 'x'))), true},
        {png_url(png(0, 5)), false},
        {png_url(png(2049, 5)), false},
        {png_url(png(5, 2049)), false},
        {png_url(png(1, 1) + "x"), false},                             // a byte after the end chunk
        {png_url("\xff\xd8\xff\xe0" + png(1, 1).substr(4)), false},  // a JPEG behind the PNG prefix
        {png_url(png(1, 1).substr(0, 44)), false},
        {"data:image/PNG;base64," + base64_encode(png(1, 1)), false},
        {"data:image/png;charset=x;base64," + base64_encode(png(1, 1)), false},
        {"data:image/png;base64, " + base64_encode(png(1, 1)), false},
        {"data:image/gif;base64," + base64_encode(png(1, 1)), false},
        {"", false},
    };
    for (const auto& [image, ok] : cases) {
        SCOPED_TRACE(image.substr(0, 60));
        auto r = check_layer_image(image);
        EXPECT_EQ(r.has_value(), ok);
        if (!ok) {
            EXPECT_EQ(r.error(), std::string(kLayerImageMessage));
        }
    }
}

std::string nested(int depth, bool self_closing_child) {
    std::string open = R"(<svg xmlns="http://www.w3.org/2000/svg">)", close = "</svg>";
    for (int i = 1; i < depth; ++i) {
        open += "<g>";
        close = "</g>" + close;
    }
    return open + (self_closing_child ? "<rect/>" : "") + close;
}

TEST(SvgScan, AllowsOnlyStaticShapes) {
    const std::string good = R"s(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">)s"
                             R"s(<g fill="none"><circle cx="5" cy="5" r="4"/></g></svg>)s";
    const std::pair<std::string, bool> cases[] = {
        {good, true},
        {"  \n" + good + "\n ", true},
        {R"s(<?xml version="1.0"?>)s" + good, false},
        {"<!-- hi -->" + good, false},
        {R"s(<svg style="fill:red"/>)s", false},
        {R"s(<svg><path href="#a"/></svg>)s", false},
        {R"s(<svg><use x="1"/></svg>)s", false},
        {R"s(<svg><text x="1"/></svg>)s", false},
        {R"s(<svg><g>text</g></svg>)s", false},
        {good + "<svg/>", false},
        {R"s(<SVG/>)s", false},
        {R"s(<svg><script/></svg>)s", false},
        {R"s(<svg onload="alert(1)"/>)s", false},
        {R"s(<svg><path d="javascript:x"/></svg>)s", false},
        {R"s(<svg xmlns="http://www.w3.org/1999/xhtml"/>)s", false},
        {R"s(<svg><rect fill="url(#grad1)"/></svg>)s", true},
        {R"s(<svg><rect clip-path='url(#clip-a)'/></svg>)s", true},
        {R"s(<svg><rect fill="url(#con)"/></svg>)s", false},
        {R"s(<svg><rect fill="url(#a.b)"/></svg>)s", false},
        {R"s(<svg><rect stroke-width="url(#a)"/></svg>)s", false},
        {R"s(<svg><rect fill="url(http://x/#a)"/></svg>)s", false},
        {R"s(<svg><rect fill="rgb(1,2,3)"/></svg>)s", false},
        {R"s(<svg><g transform="rotate(45 5 5)"/></svg>)s", true},
        {R"s(<svg><rect x="1"y="2"/></svg>)s", false},
        {R"s(<svg><rect x = "1" y= '2'/></svg>)s", true},
        {R"s(<svg><g></g ></svg>)s", true},
        {R"s(<svg><g></ g></svg>)s", false},
        {R"s(<svg><g></svg>)s", false},
        {R"s(</svg>)s", false},
        {R"s(<svg><rect x="1/></svg>)s", false},
        {R"s(<svg><rect x="&amp;"/></svg>)s", false},
        {"<svg><rect fill=\"caf\xc3\xa9\"/></svg>", false},
        {"<svg>\xe3\x80\x80<g/></svg>", true},  // ideographic space counts as white space
        {"", false},
        {nested(32, true), true},
        {nested(33, false), false},
    };
    for (const auto& [svg, ok] : cases) {
        SCOPED_TRACE(svg.substr(0, 80));
        EXPECT_EQ(is_static_svg(svg), ok);
        EXPECT_EQ(check_layer_image(svg_url(svg)).has_value(), ok);
    }
    EXPECT_FALSE(check_layer_image(svg_url("<svg>\xff</svg>")));  // not UTF-8
}

Json pack_value() {
    Json colors = Json::object();
    for (const char* key : {"fur", "bodyGradient", "chest", "limbs", "paws", "pawPads", "earOuter", "earInner", "tail",
                            "tailTip", "stripes", "eyeLeft", "eyeRight", "pupil", "nose", "mouth", "mask", "whiskers",
                            "armCrease", "contour"})
        colors[key] = "#336699";
    colors["maskAlpha"] = 0.5;
    return Json{
        {"format", "zephlin-workshop-v1"}, {"formatVersion", 1}, {"id", "sunny-tabby"}, {"name", "Sunny"},
        {"author", "ana"}, {"description", ""}, {"tags", {"warm"}}, {"createdAt", "2026-11-02T10:00:00Z"},
        {"colors", colors},
        {"proportions", {{"build", "standard"}, {"headSurface", "dome"}, {"bodyWidth", 1}, {"headSize", 1},
                         {"cheekFullness", 1}, {"neckWidth", 1}, {"earSize", 1}, {"earBaseWidth", 1},
                         {"earPointiness", 0.5}, {"tailLength", 1}, {"tailThickness", 1}, {"hindPawStagger", 0.5}}},
        {"skeleton", {{"headOffsetY", 0}, {"earSpread", 0}, {"armSpread", 0}, {"tailAngle", 0}}},
        {"features", {{"showDefaultNose", true}, {"showDefaultMouth", true}, {"showWhiskers", true}, {"showStripes", false}}},
        {"bezMarkings", Json::array({Json{{"id", "m1"}, {"part", "head"}, {"color", "#ffffff"}, {"opacity", 1},
                                          {"points", {{0.1, 0.1}, {0.5, 0.9}, {0.9, 0.1}}}}})},
        {"partLayers", Json::object()},
        {"accessories", Json::array({Json{{"id", "a1"}, {"name", "Bow"}, {"anchor", "neck"}, {"x", 0}, {"y", 0},
                                          {"scale", 1}, {"rotation", 0}, {"opacity", 1}, {"visible", true}}})},
    };
}

Json marking(size_t points) {
    Json m = pack_value()["bezMarkings"][0];
    m["points"] = Json::array();
    for (size_t i = 0; i < points; ++i) m["points"].push_back({0.5, 0.5});
    return m;
}

TEST(WorkshopPack, ValidationTable) {
    const std::string kFormat(kPackFormatMessage), kShapes(kTooManyShapesMessage), kPoints(kMarkingPointsMessage),
        kImage(kLayerImageMessage), kKbFormat(kKeyboardFormatMessage);
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        std::string error;  // empty: accepted; else a part of the message
    };
    const Case cases[] = {
        {"the fixture", [](Json&) {}, ""},
        {"extra members anywhere but the layers", [](Json& v) { v["likes"] = 1; v["colors"]["x"] = 1; v["skeleton"]["y"] = 2; }, ""},
        {"format in another case", [](Json& v) { v["format"] = "Zephlin-workshop-v1"; }, kFormat},
        {"version 2", [](Json& v) { v["formatVersion"] = 2; }, kFormat},
        {"version 1.0", [](Json& v) { v["formatVersion"] = 1.0; }, "formatVersion"},
        {"id CON", [](Json& v) { v["id"] = "CON"; }, kBadId},
        {"three-digit fur", [](Json& v) { v["colors"]["fur"] = "#fff"; }, kBadColour},
        {"missing member is named", [](Json& v) { v["proportions"].erase("earSize"); }, "proportions/earSize: missing"},
        {"part in another case", [](Json& v) { v["bezMarkings"][0]["part"] = "Head"; }, "bezMarkings/0/part: expected one of ears"},
        {"anchor in another case", [](Json& v) { v["accessories"][0]["anchor"] = "Neck"; }, "anchor"},
        {"a one-number point", [](Json& v) { v["bezMarkings"][0]["points"][1] = {0.5}; }, "bezMarkings/0/points/1"},
        {"a three-number point", [](Json& v) { v["bezMarkings"][0]["points"][1] = {0.5, 0.5, 0.5}; }, "points/1"},
        {"a layer under another case", [](Json& v) { v["partLayers"]["Head"] = nullptr; }, "partLayers/Head"},
        {"a null layer", [](Json& v) { v["partLayers"]["head"] = nullptr; }, ""},
        {"an empty layer", [](Json& v) { v["partLayers"]["tail"] = ""; }, kImage},
        {"an empty accessory image", [](Json& v) { v["accessories"][0]["imageDataUrl"] = ""; }, kImage},
        {"a PNG layer", [](Json& v) { v["partLayers"]["body"] = png_url(png(64, 64)); }, ""},
        {"128 markings", [](Json& v) { v["bezMarkings"] = Json::array(); for (int i = 0; i < 128; ++i) v["bezMarkings"].push_back(marking(3)); }, ""},
        {"129 markings", [](Json& v) { v["bezMarkings"] = Json::array(); for (int i = 0; i < 129; ++i) v["bezMarkings"].push_back(marking(3)); }, kShapes},
        {"33 accessories", [](Json& v) { auto a = v["accessories"][0]; for (int i = 0; i < 32; ++i) v["accessories"].push_back(a); }, kShapes},
        {"2 points", [](Json& v) { v["bezMarkings"] = {marking(2)}; }, kPoints},
        {"256 points", [](Json& v) { v["bezMarkings"] = {marking(256)}; }, ""},
        {"257 points", [](Json& v) { v["bezMarkings"] = {marking(257)}; }, kPoints},
        {"bad colour before too few points", [](Json& v) { v["bezMarkings"] = {marking(2), marking(3)}; v["bezMarkings"][1]["color"] = "x"; }, kPoints},
        {"an infinite number", [](Json&) {}, ""},
        {"a keyboard that breaks its rules", [](Json& v) { v["keyboard"] = theme_value(); v["keyboard"]["formatVersion"] = 3; }, kKbFormat},
        {"a keyboard that reads badly", [](Json& v) { v["keyboard"] = theme_value(); v["keyboard"].erase("darkText"); }, "keyboard/darkText: missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json v = pack_value();
        c.edit(v);
        auto s = validate_workshop_skin(text_of(v));
        if (c.error.empty()) {
            EXPECT_TRUE(s.has_value()) << s.error();
        } else {
            ASSERT_FALSE(s.has_value());
            EXPECT_NE(s.error().find(c.error), std::string::npos) << s.error();
        }
    }
}

TEST(WorkshopPack, ClampsNumbersAndRefusesInfinity) {
    Json v = pack_value();
    v["colors"]["maskAlpha"] = 7;
    v["proportions"]["bodyWidth"] = 0.1;
    v["skeleton"]["tailAngle"] = -720;
    v["accessories"][0]["scale"] = 0;
    v["bezMarkings"][0]["points"][0] = {1.5, -0.2};
    auto s = validate_workshop_skin(text_of(v));
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->colors.maskAlpha, 1);
    EXPECT_EQ(s->proportions.bodyWidth, 0.75);
    EXPECT_EQ(s->skeleton.tailAngle, -180);
    EXPECT_EQ(s->accessories[0].scale, 0.05);
    EXPECT_EQ((s->bezMarkings[0].points[0]), (std::array<double, 2>{1, 0}));

    // JSON cannot carry a non-finite number: one that overflows is a reading fault naming
    // the member, and the clamp refuses NaN and infinities and leaves them alone.
    std::string text = text_of(pack_value());
    auto at = text.find("\"armSpread\":0");
    text.replace(at, 13, "\"armSpread\":1e999");
    EXPECT_NE(validate_workshop_skin(text).error().find("skeleton/armSpread"), std::string::npos);
    for (double bad : {NAN, INFINITY, -INFINITY}) {
        double value = bad;
        EXPECT_EQ(clamp_finite(value, 0, 1).error(), std::string(kNotFiniteMessage));
        EXPECT_TRUE(std::isnan(bad) ? std::isnan(value) : value == bad);
    }
}

TEST(WorkshopPack, SizeLimitsAndDuplicates) {
    std::string text = text_of(pack_value());
    std::string exact = text + std::string(kMaxWorkshopPackBytes - text.size(), ' ');
    EXPECT_TRUE(validate_workshop_skin(exact));
    EXPECT_EQ(validate_workshop_skin(exact + " ").error(), std::string(kPackTooLargeMessage));
    EXPECT_FALSE(validate_workshop_skin(text.substr(0, text.size() - 1) + R"(,"id":"again"})"));

    // An embedded keyboard of exactly 64 KiB as compact JSON passes; one byte more does not.
    auto with_keyboard_of = [&](size_t bytes) {
        Json v = pack_value();
        Json k = theme_value();
        k["name"] = "";
        size_t base = serialize_workshop_keyboard(*read_workshop_keyboard(k)).size();
        k["name"] = std::string(bytes - base, 'n');
        v["keyboard"] = k;
        return validate_workshop_skin(text_of(v));
    };
    EXPECT_TRUE(with_keyboard_of(65536));
    EXPECT_EQ(with_keyboard_of(65537).error(), std::string(kEmbeddedKeyboardTooLargeMessage));
}

TEST(WorkshopPack, WritesTheNormalisedRecordInDeclarationOrder) {
    Json v = pack_value();
    v["downloads"] = 12;
    v["partLayers"] = {{"head", nullptr}};
    v["proportions"]["tailLength"] = 2;
    auto without = validate_workshop_skin(text_of(v));
    v["keyboard"] = nullptr;
    auto with_null = validate_workshop_skin(text_of(v));
    ASSERT_TRUE(without && with_null);
    EXPECT_EQ(*without, *with_null);
    EXPECT_EQ(serialize_workshop_skin(*without),
              R"({"format":"zephlin-workshop-v1","formatVersion":1,"id":"sunny-tabby","name":"Sunny","author":"ana",)"
              R"("description":"","tags":["warm"],"createdAt":"2026-11-02T10:00:00Z","colors":{"fur":"#336699",)"
              R"("bodyGradient":"#336699","chest":"#336699","limbs":"#336699","paws":"#336699","pawPads":"#336699",)"
              R"("earOuter":"#336699","earInner":"#336699","tail":"#336699","tailTip":"#336699","stripes":"#336699",)"
              R"("eyeLeft":"#336699","eyeRight":"#336699","pupil":"#336699","nose":"#336699","mouth":"#336699",)"
              R"("mask":"#336699","whiskers":"#336699","armCrease":"#336699","contour":"#336699","maskAlpha":0.5},)"
              R"("proportions":{"build":"standard","headSurface":"dome","bodyWidth":1.0,"headSize":1.0,)"
              R"("cheekFullness":1.0,"neckWidth":1.0,"earSize":1.0,"earBaseWidth":1.0,"earPointiness":0.5,)"
              R"("tailLength":1.25,"tailThickness":1.0,"hindPawStagger":0.5},"skeleton":{"headOffsetY":0.0,)"
              R"("earSpread":0.0,"armSpread":0.0,"tailAngle":0.0},"features":{"showDefaultNose":true,)"
              R"("showDefaultMouth":true,"showWhiskers":true,"showStripes":false},"bezMarkings":[{"id":"m1",)"
              R"("part":"head","color":"#ffffff","opacity":1.0,"points":[[0.1,0.1],[0.5,0.9],[0.9,0.1]]}],)"
              R"("partLayers":{"ears":null,"head":null,"eyes":null,"body":null,"leftArm":null,"rightArm":null,)"
              R"("hindLegs":null,"hindPaws":null,"tail":null},"accessories":[{"id":"a1","name":"Bow","anchor":"neck",)"
              R"("imageDataUrl":null,"x":0.0,"y":0.0,"scale":1.0,"rotation":0.0,"opacity":1.0,"visible":true}],)"
              R"("keyboard":null})");
    EXPECT_EQ(serialize_workshop_skin(std::nullopt), "null");
    EXPECT_EQ(serialize_workshop_skin_meta(workshop_skin_meta_of(*without)),
              R"({"id":"sunny-tabby","name":"Sunny","author":"ana","description":"","tags":["warm"],)"
              R"("createdAt":"2026-11-02T10:00:00Z"})");
}

}  // namespace
}  // namespace zephlin
