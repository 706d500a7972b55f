#include "skins/skin_envelope.h"

#include <gtest/gtest.h>

#include "app/settings.h"
#include "base/base64.h"
#include "skins/presets.h"
#include "support/skin_signer.h"

namespace zephlin {
namespace {

using testing::skin_json;
using testing::SkinSigner;

std::string result_of(const std::expected<Skin, std::string>& r) { return r ? "ok" : r.error(); }

class SkinEnvelopeTest : public ::testing::Test {
protected:
    SkinSigner signer;
};

TEST_F(SkinEnvelopeTest, EnvelopeFaults) {
    SkinEnvelope good = signer.envelope(skin_json("sk_cat"));
    SkinSigner other_key;  // replaces the trusted key while alive; re-trust ours below
    std::string foreign_signature = base64_encode(other_key.sign(skin_json("sk_cat")));
    replace_skin_verification_key(signer.public_key());

    struct Case {
        const char* name;
        SkinEnvelope envelope;
        std::string expected;
    };
    auto with = [&](auto change) {
        SkinEnvelope e = good;
        change(e);
        return e;
    };
    std::string payload_unpadded = good.payload;
    while (!payload_unpadded.empty() && payload_unpadded.back() == '=') payload_unpadded.pop_back();
    std::string sig_bytes = *base64_decode_strict(good.signature);

    for (const Case& c : {
             Case{"good", good, "ok"},
             Case{"spaces_and_line_breaks_around", with([](SkinEnvelope& e) {
                      e.payload = " \n" + e.payload + "\r\n ";
                      e.signature = "\t" + e.signature + "\u3000";
                  }),
                  "ok"},
             Case{"overlong_space_is_not_white_space",
                  with([](SkinEnvelope& e) { e.payload += "\xC0\xA0"; }), "bad payload"},
             Case{"broken_sequence_is_not_white_space",
                  with([](SkinEnvelope& e) { e.payload += "\xE2\x40\x80"; }), "bad payload"},  // read loosely: U+2000
             Case{"format_case", with([](SkinEnvelope& e) { e.format = "Zephlin-skin-v1"; }), "unknown skin format"},
             Case{"format_padded", with([](SkinEnvelope& e) { e.format = " zephlin-skin-v1"; }),
                  "unknown skin format"},
             Case{"line_break_inside_payload", with([](SkinEnvelope& e) { e.payload.insert(8, "\n"); }),
                  "bad payload"},
             Case{"payload_without_padding", with([&](SkinEnvelope& e) { e.payload = payload_unpadded; }),
                  good.payload == payload_unpadded ? "ok" : "bad payload"},
             Case{"line_break_inside_signature", with([](SkinEnvelope& e) { e.signature.insert(8, "\n"); }),
                  "bad signature"},
             Case{"signature_63_bytes",
                  with([&](SkinEnvelope& e) { e.signature = base64_encode(sig_bytes.substr(0, 63)); }),
                  "bad signature"},
             Case{"signature_65_bytes", with([&](SkinEnvelope& e) { e.signature = base64_encode(sig_bytes + "x"); }),
                  "bad signature"},
             Case{"signature_by_another_key", with([&](SkinEnvelope& e) { e.signature = foreign_signature; }),
                  "signature check failed"},
             Case{"signed_garbage", signer.envelope("not json"), "bad skin data"},
         }) {
        EXPECT_EQ(result_of(verify_skin_envelope(c.envelope)), c.expected) << c.name;
    }
}

TEST_F(SkinEnvelopeTest, BuiltInKeyMustBeACurvePoint) {
    SkinEnvelope good = signer.envelope(skin_json("sk_cat"));
    // y = 2 has no x on the curve; a 31-byte key and bad base64 fail alike.
    std::string not_a_point(32, '\0');
    not_a_point[0] = 2;
    for (const std::string& key : {base64_encode(not_a_point), base64_encode(std::string(31, 'a')), std::string("@@")}) {
        replace_skin_verification_key(key);
        EXPECT_EQ(result_of(verify_skin_envelope(good)), "bad built-in key") << key;
    }
    // The key shipped with the program is a valid point: a foreign envelope
    // fails on its signature, not on the key.
    replace_skin_verification_key("");
    EXPECT_EQ(result_of(verify_skin_envelope(good)), "signature check failed");
}

struct SkinCase {
    const char* name;
    std::string json;
    bool valid;
};

class SkinRules : public ::testing::TestWithParam<SkinCase> {};

TEST_P(SkinRules, ChecksTheSkin) {
    auto skin = parse_skin(GetParam().json);
    EXPECT_EQ(skin.has_value(), GetParam().valid) << GetParam().json << (skin ? "" : " -> " + skin.error());
}

std::string face(char first) { return std::string(1, first) + std::string(107, 'a'); }
std::string chinese(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "\xE7\x8C\xAB";  // 猫
    return out;
}
std::string grid_of(std::size_t bytes) {
    // {"g":"…"} is 8 bytes around the text.
    return R"("grid":{"g":")" + std::string(bytes - 8, 'x') + R"("})";
}
std::string calico(std::string_view extra) {
    std::string base = skin_json("sk_c", extra);
    return base.replace(base.find("solid"), 5, "calico");
}

INSTANTIATE_TEST_SUITE_P(
    Table, SkinRules,
    ::testing::Values(
        SkinCase{"minimal", skin_json("sk_a"), true},
        SkinCase{"bare_prefix", skin_json("sk_"), true},
        SkinCase{"prefix_upper_case", skin_json("SK_a"), false},
        SkinCase{"non_ascii_letter", skin_json("sk_\xC3\xA9"), false},
        SkinCase{"id_64_bytes", skin_json("sk_" + std::string(61, 'a')), true},
        SkinCase{"id_65_bytes", skin_json("sk_" + std::string(62, 'a')), false},
        SkinCase{"name_24_chinese", R"({"id":"sk_a","name":")" + chinese(24) +
                                        R"(","pattern":"solid","fur":"#000000","stripe":"#000000","white":"#000000",)"
                                        R"("patch":"#000000","patch2":"#000000","eye":"#000000"})",
                 true},
        SkinCase{"name_25_chinese", R"({"id":"sk_a","name":")" + chinese(25) +
                                        R"(","pattern":"solid","fur":"#000000","stripe":"#000000","white":"#000000",)"
                                        R"("patch":"#000000","patch2":"#000000","eye":"#000000"})",
                 false},
        SkinCase{"empty_name", R"({"id":"sk_a","name":"","pattern":"solid","fur":"#000000","stripe":"#000000",)"
                               R"("white":"#000000","patch":"#000000","patch2":"#000000","eye":"#000000"})",
                 false},
        SkinCase{"pattern_capital", R"({"id":"sk_a","name":"n","pattern":"Tabby","fur":"#000000","stripe":"#000000",)"
                                    R"("white":"#000000","patch":"#000000","patch2":"#000000","eye":"#000000"})",
                 false},
        SkinCase{"short_colour", R"({"id":"sk_a","name":"n","pattern":"solid","fur":"#000","stripe":"#000000",)"
                                 R"("white":"#000000","patch":"#000000","patch2":"#000000","eye":"#000000"})",
                 false},
        SkinCase{"missing_eye", R"({"id":"sk_a","name":"n","pattern":"solid","fur":"#000000","stripe":"#000000",)"
                                R"("white":"#000000","patch":"#000000","patch2":"#000000"})",
                 false},
        SkinCase{"white_neck_0", skin_json("sk_a", R"("whiteNeck":0)"), false},
        SkinCase{"white_neck_null", skin_json("sk_a", R"("whiteNeck":null)"), true},
        SkinCase{"white_face_3", skin_json("sk_a", R"("whiteFace":3)"), true},
        SkinCase{"white_face_4", skin_json("sk_a", R"("whiteFace":4)"), false},
        SkinCase{"white_face_fraction", skin_json("sk_a", R"("whiteFace":1.5)"), false},
        SkinCase{"front_left_patch_3", skin_json("sk_a", R"("frontLeftPatch":3)"), false},
        SkinCase{"regions_tail_3", skin_json("sk_a", R"("regions":{"tail":3})"), true},
        SkinCase{"regions_tail_4", skin_json("sk_a", R"("regions":{"tail":4})"), false},
        SkinCase{"regions_unknown_key", skin_json("sk_a", R"("regions":{"paw":1})"), false},
        SkinCase{"regions_null", skin_json("sk_a", R"("regions":null)"), false},
        SkinCase{"regions_repeated", skin_json("sk_a", R"("regions":{"tail":1,"tail":2})"), false},
        SkinCase{"grid_empty", skin_json("sk_a", R"("grid":{})"), true},
        SkinCase{"grid_array", skin_json("sk_a", R"("grid":[])"), false},
        SkinCase{"grid_null", skin_json("sk_a", R"("grid":null)"), false},
        SkinCase{"grid_4096", skin_json("sk_a", grid_of(4096)), true},
        SkinCase{"grid_4097", skin_json("sk_a", grid_of(4097)), false},
        SkinCase{"grid_measured_compact", skin_json("sk_a", R"("grid":{ "g" : )" "\"" + std::string(4088, 'x') + "\" }"),
                 true},
        SkinCase{"tortie_on_tabby",
                 [] {
                     std::string s = skin_json("sk_a", R"("tortie":{"dark":"#000000","warm":"#ff8800","warmPercent":50})");
                     return s.replace(s.find("solid"), 5, "tabby");
                 }(),
                 false},
        SkinCase{"tortie_95", calico(R"("tortie":{"dark":"#000000","warm":"#ff8800","warmPercent":95})"), true},
        SkinCase{"tortie_96", calico(R"("tortie":{"dark":"#000000","warm":"#ff8800","warmPercent":96})"), false},
        SkinCase{"tortie_extra", calico(R"("tortie":{"dark":"#000000","warm":"#ff8800","warmPercent":50,"x":1})"),
                 false},
        SkinCase{"tortie_null", skin_json("sk_a", R"("tortie":null)"), true},
        SkinCase{"photo_empty", skin_json("sk_a", R"("photoPaint":{})"), true},
        SkinCase{"photo_white_body_false", skin_json("sk_a", R"("photoPaint":{"whiteBody":false})"), false},
        SkinCase{"photo_white_body_true", skin_json("sk_a", R"("photoPaint":{"whiteBody":true})"), true},
        SkinCase{"photo_head_2_2", skin_json("sk_a", R"("photoPaint":{"head":[2,2]})"), false},
        SkinCase{"photo_head_3_2", skin_json("sk_a", R"("photoPaint":{"head":[3,2]})"), true},
        SkinCase{"photo_stripes_ok", skin_json("sk_a", R"("photoPaint":{"stripes":[7,5,0,9]})"), true},
        SkinCase{"photo_stripes_1", skin_json("sk_a", R"("photoPaint":{"stripes":[7,5,1,9]})"), false},
        SkinCase{"photo_stripes_short", skin_json("sk_a", R"("photoPaint":{"stripes":[7,5,0]})"), false},
        SkinCase{"photo_face_lower", skin_json("sk_a", R"("photoPaint":{"faceWhite":")" + face('a') + "\"}"), true},
        SkinCase{"photo_face_upper", skin_json("sk_a", R"("photoPaint":{"faceWhite":")" + face('A') + "\"}"), false},
        SkinCase{"photo_tail_rings", skin_json("sk_a", R"("photoPaint":{"tailRings":[8,"#abcdef"]})"), true},
        SkinCase{"photo_tail_rings_9", skin_json("sk_a", R"("photoPaint":{"tailRings":[9,"#abcdef"]})"), false},
        SkinCase{"photo_unknown", skin_json("sk_a", R"("photoPaint":{"glow":1})"), false},
        SkinCase{"photo_member_null", skin_json("sk_a", R"("photoPaint":{"tip":null})"), true},
        SkinCase{"unknown_top_level", skin_json("sk_a", R"("sparkle":[1])"), true},
        SkinCase{"repeated_top_level", skin_json("sk_a", R"("fur":"#000000")"), false},
        SkinCase{"not_an_object", "[]", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SkinWriter, RequiredMembersOnlyWhenNothingElse) {
    auto skin = parse_skin(skin_json("sk_a", R"("sparkle":1,"whiteNeck":null)"));
    ASSERT_TRUE(skin.has_value());
    EXPECT_EQ(serialize_skin(*skin),
              R"({"id":"sk_a","name":"Test","pattern":"solid","fur":"#112233","stripe":"#445566","white":"#ffffff",)"
              R"("patch":"#aabbcc","patch2":"#AaBbCc","eye":"#00ff00"})");
}

TEST(SkinWriter, OptionalMembersInDeclarationOrder) {
    std::string input = calico(
        R"("photoPaint":{"stripes":[2,2,0,3],"nose":"#010203","head":[2,3]},"whiteNeck":2,)"
        R"("tortie":{"warmPercent":5,"warm":"#ff8800","dark":"#000000"},"grid":{"b":[1.5,2],"a":{}},)"
        R"("regions":{"tail":1,"chest":0},"whiteFace":1)");
    auto skin = parse_skin(input);
    ASSERT_TRUE(skin.has_value()) << skin.error();
    std::string text = serialize_skin(*skin);
    EXPECT_NE(text.find(R"("eye":"#00ff00","whiteFace":1,"regions":{"chest":0,"tail":1},"grid":{"a":{},"b":[1.5,2]},)"
                        R"("whiteNeck":2,"tortie":{"dark":"#000000","warm":"#ff8800","warmPercent":5},)"
                        R"("photoPaint":{"nose":"#010203","head":[2,3],"stripes":[2,2,0,3]}})"),
              std::string::npos)
        << text;
    EXPECT_EQ(*parse_skin(text), *skin);
    EXPECT_EQ(skin_to_value(*skin)["whiteNeck"], 2);
    EXPECT_TRUE(skin_to_value(std::optional<Skin>{}).is_null());
}

TEST_F(SkinEnvelopeTest, ActiveSkinIsTheFirstVerifiedMatch) {
    SkinEnvelope first = signer.envelope(skin_json("sk_a"));
    std::string renamed = skin_json("sk_a");
    renamed.replace(renamed.find("Test"), 4, "Second");
    SkinEnvelope second = signer.envelope(renamed);
    SkinEnvelope broken = first;
    broken.payload = "@";
    Settings s;
    s.customSkins = {broken, first, second};
    EXPECT_EQ(verified_custom_skins(s.customSkins).size(), 2u);
    EXPECT_FALSE(find_active_custom_skin(s).has_value());
    s.activeSkin = "sk_a";
    ASSERT_TRUE(find_active_custom_skin(s).has_value());
    EXPECT_EQ(find_active_custom_skin(s)->name, "Test");
    s.activeSkin = "sk_b";
    EXPECT_FALSE(find_active_custom_skin(s).has_value());
}

TEST(SkinColour, HexRule) {
    EXPECT_TRUE(is_hex_colour("#aBc123"));
    EXPECT_FALSE(is_hex_colour("#abc"));
    EXPECT_FALSE(is_hex_colour("#abcdef00"));
    EXPECT_FALSE(is_hex_colour("abcdef0"));
    EXPECT_FALSE(is_hex_colour("#abcdeg"));
}

TEST(Presets, TwoIsRetired) {
    for (uint64_t id : {0, 1, 3, 4, 5, 6}) EXPECT_TRUE(is_preset_id(id)) << id;
    for (uint64_t id : {uint64_t{2}, uint64_t{7}, UINT64_MAX}) EXPECT_FALSE(is_preset_id(id)) << id;
}

}  // namespace
}  // namespace zephlin
