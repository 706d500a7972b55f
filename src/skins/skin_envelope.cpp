#include "skins/skin_envelope.h"

#include <algorithm>
#include <mutex>
#include <span>

#include <openssl/bn.h>

#include "app/settings.h"
#include "base/base64.h"
#include "base/crypto.h"
#include "base/utf8.h"

namespace zephlin {
namespace {

// The skins publisher's public key. Only the publisher holds the private half.
constexpr std::string_view kBuiltinSkinKey = "6CFJ0GScB0QH5RN7QqxqSewqci24SyBlhgFFMZiYQIE=";

std::mutex key_mutex;
std::string key_override;

constexpr std::size_t kMaxSkinIdBytes = 64;
constexpr std::size_t kMaxSkinNameChars = 24;
constexpr std::size_t kMaxGridBytes = 4096;
constexpr std::size_t kFaceCueDigits = 108;

constexpr std::array<std::string_view, 22> kSkinMembers = {
    "id",          "name",           "pattern",        "fur",           "stripe",         "white",
    "patch",       "patch2",         "eye",            "whiteFace",     "whiteChest",     "whiteFrontLegs",
    "whiteBackLegs", "frontLeftWhite", "frontRightWhite", "frontLeftPatch", "frontRightPatch", "regions",
    "grid",        "whiteNeck",      "tortie",         "photoPaint"};
constexpr std::array<std::string_view, 3> kTortieMembers = {"dark", "warm", "warmPercent"};
constexpr std::array<std::string_view, 14> kPhotoPaintMembers = {
    "nose", "faceWhite", "faceCopper", "faceBars", "tailRings", "tailBase", "bib",
    "head", "headColours", "whiteBody", "brindle", "tip", "tail", "stripes"};
constexpr std::array<std::string_view, 19> kRegionNames = {
    "headL", "headR", "earL", "earR", "shoulderL", "shoulderR", "upperArmL", "upperArmR", "chest", "flankL",
    "flankR", "hipL", "hipR", "backLegL", "backLegR", "tail", "tailTip", "joinL", "joinR"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

using Check = std::expected<void, std::string>;
std::unexpected<std::string> bad(std::string message) { return std::unexpected(std::move(message)); }

// ---- Unicode white space around the base64 texts -------------------------

// Decodes one UTF-8 sequence at `i` (the text may not be valid UTF-8: a byte
// that starts no valid sequence reads as U+FFFD, which is never white space,
// so an overlong or broken form of a space is not trimmed).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& length) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = utf8_sequence_length(s.substr(i));
    if (n == 0) {
        length = 1;
        return 0xFFFD;
    }
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    length = n;
    return c;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view s) {
    // Leading.
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t len = 0;
        if (!is_unicode_space(decode_at(s, start, len))) break;
        start += len;
    }
    s.remove_prefix(start);
    // Trailing: find the last non-space character by walking forwards.
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = 0;
        bool space = is_unicode_space(decode_at(s, i, len));
        i += len;
        if (!space) end = i;
    }
    return s.substr(0, end);
}

std::size_t utf8_char_count(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// ---- The built-in key ------------------------------------------------------

// True when the 32 bytes decode to a point of the Ed25519 curve:
// x^2 = (y^2 - 1) / (d y^2 + 1) must have a root, and x = 0 needs sign 0.
bool is_ed25519_point(const std::string& key) {
    std::array<unsigned char, 32> big_endian{};
    for (std::size_t i = 0; i < 32; ++i) big_endian[31 - i] = static_cast<unsigned char>(key[i]);
    bool sign = (big_endian[0] & 0x80) != 0;
    big_endian[0] &= 0x7F;

    BN_CTX* ctx = BN_CTX_new();
    if (ctx == nullptr) return false;
    BN_CTX_start(ctx);
    BIGNUM* p = BN_CTX_get(ctx);
    BIGNUM* y = BN_CTX_get(ctx);
    BIGNUM* yy = BN_CTX_get(ctx);
    BIGNUM* u = BN_CTX_get(ctx);
    BIGNUM* v = BN_CTX_get(ctx);
    BIGNUM* d = BN_CTX_get(ctx);
    BIGNUM* t = BN_CTX_get(ctx);
    BIGNUM* x2 = BN_CTX_get(ctx);
    BIGNUM* e = BN_CTX_get(ctx);
    bool ok = false;
    if (e != nullptr && BN_set_word(p, 1) && BN_lshift(p, p, 255) && BN_sub_word(p, 19) &&
        BN_bin2bn(big_endian.data(), 32, y) != nullptr && BN_cmp(y, p) < 0) {
        // d = -121665 / 121666 mod p
        bool built = BN_set_word(t, 121666) && BN_mod_inverse(t, t, p, ctx) != nullptr && BN_set_word(d, 121665) &&
                     BN_mod_mul(d, d, t, p, ctx) && BN_sub(d, p, d) && BN_mod_sqr(yy, y, p, ctx) &&
                     BN_copy(u, yy) != nullptr && BN_sub_word(u, 1) && BN_nnmod(u, u, p, ctx) &&
                     BN_mod_mul(v, d, yy, p, ctx) && BN_add_word(v, 1) && BN_nnmod(v, v, p, ctx) &&
                     BN_mod_inverse(t, v, p, ctx) != nullptr && BN_mod_mul(x2, u, t, p, ctx);
        if (built) {
            if (BN_is_zero(x2)) {
                ok = !sign;
            } else if (BN_copy(e, p) != nullptr && BN_sub_word(e, 1) && BN_rshift1(e, e) &&
                       BN_mod_exp(t, x2, e, p, ctx)) {
                ok = BN_is_one(t);  // Euler's criterion: a square
            }
        }
    }
    BN_CTX_end(ctx);
    BN_CTX_free(ctx);
    return ok;
}

// ---- Reading a skin ----------------------------------------------------------

std::expected<std::string, std::string> text_member(const Json& o, std::string_view key) {
    auto it = o.find(key);
    if (it == o.end()) return bad(std::string(key) + ": missing");
    if (!it->is_string()) return bad(std::string(key) + ": expected a string");
    return it->get<std::string>();
}

Check colour(std::string_view key, const std::string& value) {
    if (!is_hex_colour(value)) return bad(std::string(key) + ": not a colour");
    return {};
}

std::expected<uint8_t, std::string> small(const Json& v, std::string_view what, unsigned lo, unsigned hi) {
    auto n = as_u8(v, what);
    if (!n) return bad(n.error().message);
    if (*n < lo || *n > hi) return bad(std::string(what) + ": out of range");
    return *n;
}

// A member where null counts as absent.
const Json* present(const Json& o, std::string_view key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return nullptr;
    return &*it;
}

Check optional_small(const Json& o, std::string_view key, unsigned lo, unsigned hi, std::optional<uint8_t>& out) {
    const Json* v = present(o, key);
    if (v == nullptr) return {};
    auto n = small(*v, key, lo, hi);
    if (!n) return std::unexpected(n.error());
    out = *n;
    return {};
}

template <std::size_t N>
std::expected<std::array<uint8_t, N>, std::string> small_array(const Json& v, std::string_view what) {
    if (!v.is_array() || v.size() != N) return bad(std::string(what) + ": expected " + std::to_string(N) + " numbers");
    std::array<uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        auto n = as_u8(v[i], what);
        if (!n) return bad(n.error().message);
        out[i] = *n;
    }
    return out;
}

bool is_lower_hex_cue(const std::string& s) {
    return s.size() == kFaceCueDigits &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool in_range(uint8_t v, unsigned lo, unsigned hi) { return v >= lo && v <= hi; }

std::expected<PhotoPaint, std::string> read_photo_paint(const Json& o) {
    if (!o.is_object()) return bad("photoPaint: expected an object");
    for (const auto& [key, value] : o.items()) {
        if (!contains(kPhotoPaintMembers, key)) return bad("photoPaint." + key + ": unknown member");
    }
    PhotoPaint paint;
    auto text = [&](std::string_view key, std::optional<std::string>& out) -> Check {
        const Json* v = present(o, key);
        if (v == nullptr) return {};
        if (!v->is_string()) return bad(std::string(key) + ": expected a string");
        out = v->get<std::string>();
        return {};
    };
    if (auto r = text("nose", paint.nose); !r) return std::unexpected(r.error());
    if (paint.nose && !is_hex_colour(*paint.nose)) return bad("nose: not a colour");
    if (auto r = text("faceWhite", paint.faceWhite); !r) return std::unexpected(r.error());
    if (paint.faceWhite && !is_lower_hex_cue(*paint.faceWhite)) return bad("faceWhite: bad cue");
    if (auto r = text("faceCopper", paint.faceCopper); !r) return std::unexpected(r.error());
    if (paint.faceCopper && !is_lower_hex_cue(*paint.faceCopper)) return bad("faceCopper: bad cue");
    if (auto r = optional_small(o, "faceBars", 30, 100, paint.faceBars); !r) return std::unexpected(r.error());
    if (const Json* v = present(o, "tailRings")) {
        if (!v->is_array() || v->size() != 2) return bad("tailRings: expected two values");
        auto count = small((*v)[0], "tailRings", 2, 8);
        if (!count) return std::unexpected(count.error());
        if (!(*v)[1].is_string() || !is_hex_colour((*v)[1].get<std::string>())) return bad("tailRings: not a colour");
        paint.tailRings = TailRings{*count, (*v)[1].get<std::string>()};
    }
    if (auto r = text("tailBase", paint.tailBase); !r) return std::unexpected(r.error());
    if (paint.tailBase && !is_hex_colour(*paint.tailBase)) return bad("tailBase: not a colour");
    if (const Json* v = present(o, "bib")) {
        auto a = small_array<3>(*v, "bib");
        if (!a) return std::unexpected(a.error());
        for (uint8_t n : *a)
            if (n > 100) return bad("bib: out of range");
        paint.bib = *a;
    }
    if (const Json* v = present(o, "head")) {
        auto a = small_array<2>(*v, "head");
        if (!a) return std::unexpected(a.error());
        bool ok = ((*a)[0] == 2 && (*a)[1] == 3) || ((*a)[0] == 3 && (*a)[1] == 2);
        if (!ok) return bad("head: out of range");
        paint.head = *a;
    }
    if (const Json* v = present(o, "headColours")) {
        if (!v->is_array() || v->size() != 2) return bad("headColours: expected two colours");
        std::array<std::string, 2> colours;
        for (std::size_t i = 0; i < 2; ++i) {
            if (!(*v)[i].is_string() || !is_hex_colour((*v)[i].get<std::string>())) return bad("headColours: not a colour");
            colours[i] = (*v)[i].get<std::string>();
        }
        paint.headColours = std::move(colours);
    }
    if (const Json* v = present(o, "whiteBody")) {
        if (!v->is_boolean()) return bad("whiteBody: expected a boolean");
        if (!v->get<bool>()) return bad("whiteBody: must be true");
        paint.whiteBody = true;
    }
    if (const Json* v = present(o, "brindle")) {
        auto a = small_array<2>(*v, "brindle");
        if (!a) return std::unexpected(a.error());
        for (uint8_t n : *a)
            if (!in_range(n, 7, 72)) return bad("brindle: out of range");
        paint.brindle = *a;
    }
    if (auto r = optional_small(o, "tip", 1, 3, paint.tip); !r) return std::unexpected(r.error());
    if (auto r = optional_small(o, "tail", 1, 3, paint.tail); !r) return std::unexpected(r.error());
    if (const Json* v = present(o, "stripes")) {
        auto a = small_array<4>(*v, "stripes");
        if (!a) return std::unexpected(a.error());
        const auto& s = *a;
        bool ok = in_range(s[0], 2, 7) && in_range(s[1], 2, 5) && (s[2] == 0 || in_range(s[2], 2, 8)) &&
                  in_range(s[3], 3, 9);
        if (!ok) return bad("stripes: out of range");
        paint.stripes = s;
    }
    return paint;
}

std::expected<TortiePaint, std::string> read_tortie(const Json& o) {
    if (!o.is_object()) return bad("tortie: expected an object");
    for (const auto& [key, value] : o.items()) {
        if (!contains(kTortieMembers, key)) return bad("tortie." + key + ": unknown member");
    }
    TortiePaint t;
    auto dark = text_member(o, "dark");
    if (!dark) return std::unexpected(dark.error());
    auto warm = text_member(o, "warm");
    if (!warm) return std::unexpected(warm.error());
    if (!is_hex_colour(*dark) || !is_hex_colour(*warm)) return bad("tortie: not a colour");
    auto it = o.find("warmPercent");
    if (it == o.end()) return bad("tortie.warmPercent: missing");
    auto percent = small(*it, "warmPercent", 5, 95);
    if (!percent) return std::unexpected(percent.error());
    t.dark = std::move(*dark);
    t.warm = std::move(*warm);
    t.warmPercent = *percent;
    return t;
}

bool is_skin_id(std::string_view id) {
    if (id.size() > kMaxSkinIdBytes || !id.starts_with("sk_")) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// ---- Writing -----------------------------------------------------------------

template <std::size_t N>
Json small_array_value(const std::array<uint8_t, N>& a) {
    Json out = Json::array();
    for (uint8_t n : a) out.push_back(n);
    return out;
}

Json photo_paint_value(const PhotoPaint& p) {
    Json o = Json::object();
    if (p.nose) o["nose"] = *p.nose;
    if (p.faceWhite) o["faceWhite"] = *p.faceWhite;
    if (p.faceCopper) o["faceCopper"] = *p.faceCopper;
    if (p.faceBars) o["faceBars"] = *p.faceBars;
    if (p.tailRings) o["tailRings"] = Json::array({p.tailRings->count, p.tailRings->colour});
    if (p.tailBase) o["tailBase"] = *p.tailBase;
    if (p.bib) o["bib"] = small_array_value(*p.bib);
    if (p.head) o["head"] = small_array_value(*p.head);
    if (p.headColours) o["headColours"] = Json::array({(*p.headColours)[0], (*p.headColours)[1]});
    if (p.whiteBody) o["whiteBody"] = *p.whiteBody;
    if (p.brindle) o["brindle"] = small_array_value(*p.brindle);
    if (p.tip) o["tip"] = *p.tip;
    if (p.tail) o["tail"] = *p.tail;
    if (p.stripes) o["stripes"] = small_array_value(*p.stripes);
    return o;
}

std::string photo_paint_text(const PhotoPaint& p) {
    Json v = photo_paint_value(p);
    RecordWriter w;
    for (std::string_view key : kPhotoPaintMembers) {
        auto it = v.find(key);
        if (it != v.end()) w.add(key, *it);
    }
    return w.finish();
}

}  // namespace

std::expected<SkinEnvelope, JsonError> read_skin_envelope(const Json& value, std::string_view what) {
    if (!value.is_object()) return std::unexpected(JsonError{std::string(what) + ": expected an object"});
    SkinEnvelope envelope;
    for (auto [key, out] : {std::pair<std::string_view, std::string*>{"format", &envelope.format},
                            {"payload", &envelope.payload},
                            {"signature", &envelope.signature}}) {
        auto it = value.find(key);
        std::string where = std::string(what) + "." + std::string(key);
        if (it == value.end()) return std::unexpected(JsonError{where + ": missing"});
        auto text = as_string(*it, where);
        if (!text) return std::unexpected(text.error());
        *out = std::move(*text);
    }
    return envelope;
}

std::string write_skin_envelope(const SkinEnvelope& envelope) {
    RecordWriter w;
    w.add("format", envelope.format).add("payload", envelope.payload).add("signature", envelope.signature);
    return w.finish();
}

bool is_hex_colour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return false;
    return std::all_of(text.begin() + 1, text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

std::expected<Skin, std::string> parse_skin(std::string_view json_text) {
    KnownMembers known = [](std::string_view object, std::string_view key) {
        if (object.empty()) return contains(kSkinMembers, key);
        if (object == "/tortie") return contains(kTortieMembers, key);
        if (object == "/photoPaint") return contains(kPhotoPaintMembers, key);
        if (object == "/regions") return contains(kRegionNames, key);
        return false;
    };
    auto doc = parse_strict(json_text, &known);
    if (!doc) return bad(doc.error().message);
    const Json& o = *doc;
    if (!o.is_object()) return bad("skin: expected an object");

    Skin skin;
    std::array<std::pair<std::string_view, std::string*>, 9> required = {{{"id", &skin.id},
                                                                          {"name", &skin.name},
                                                                          {"pattern", &skin.pattern},
                                                                          {"fur", &skin.fur},
                                                                          {"stripe", &skin.stripe},
                                                                          {"white", &skin.white},
                                                                          {"patch", &skin.patch},
                                                                          {"patch2", &skin.patch2},
                                                                          {"eye", &skin.eye}}};
    for (auto [key, out] : required) {
        auto text = text_member(o, key);
        if (!text) return std::unexpected(text.error());
        *out = std::move(*text);
    }
    if (!is_skin_id(skin.id)) return bad("id: not a skin id");
    std::size_t name_chars = utf8_char_count(skin.name);
    if (name_chars < 1 || name_chars > kMaxSkinNameChars) return bad("name: 1 to 24 characters");
    if (skin.pattern != "solid" && skin.pattern != "tabby" && skin.pattern != "tuxedo" && skin.pattern != "calico")
        return bad("pattern: unknown");
    for (auto [key, out] : std::span(required).subspan(3)) {
        if (auto r = colour(key, *out); !r) return std::unexpected(r.error());
    }

    struct Level {
        std::string_view key;
        std::optional<uint8_t>* out;
        unsigned lo, hi;
    };
    for (const Level& l : {Level{"whiteFace", &skin.whiteFace, 0, 3}, Level{"whiteChest", &skin.whiteChest, 0, 3},
                           Level{"whiteFrontLegs", &skin.whiteFrontLegs, 0, 3},
                           Level{"whiteBackLegs", &skin.whiteBackLegs, 0, 3},
                           Level{"frontLeftWhite", &skin.frontLeftWhite, 0, 3},
                           Level{"frontRightWhite", &skin.frontRightWhite, 0, 3},
                           Level{"frontLeftPatch", &skin.frontLeftPatch, 0, 2},
                           Level{"frontRightPatch", &skin.frontRightPatch, 0, 2},
                           Level{"whiteNeck", &skin.whiteNeck, 1, 3}}) {
        if (auto r = optional_small(o, l.key, l.lo, l.hi, *l.out); !r) return std::unexpected(r.error());
    }

    if (auto it = o.find("regions"); it != o.end()) {
        if (!it->is_object()) return bad("regions: expected an object");
        std::map<std::string, uint8_t> regions;
        for (const auto& [key, value] : it->items()) {
            if (!contains(kRegionNames, key)) return bad("regions." + key + ": unknown region");
            auto n = small(value, key, 0, 3);
            if (!n) return std::unexpected(n.error());
            regions[key] = *n;
        }
        skin.regions = std::move(regions);
    }
    if (auto it = o.find("grid"); it != o.end()) {
        if (!it->is_object() || write_compact(*it).size() > kMaxGridBytes) return bad("invalid or oversized skin grid");
        skin.grid = *it;
    }
    if (const Json* v = present(o, "tortie")) {
        auto t = read_tortie(*v);
        if (!t) return std::unexpected(t.error());
        if (skin.pattern != "calico") return bad("tortie: only for the calico pattern");
        skin.tortie = std::move(*t);
    }
    if (const Json* v = present(o, "photoPaint")) {
        auto p = read_photo_paint(*v);
        if (!p) return std::unexpected(p.error());
        skin.photoPaint = std::move(*p);
    }
    return skin;
}

std::expected<Skin, std::string> verify_skin_envelope(const SkinEnvelope& envelope) {
    if (envelope.format != kSkinEnvelopeFormat) return bad("unknown skin format");

    auto key = base64_decode_strict(skin_verification_key());
    if (!key || key->size() != 32 || !is_ed25519_point(*key)) return bad("bad built-in key");

    auto payload = base64_decode_strict(trim_unicode_space(envelope.payload));
    if (!payload) return bad("bad payload");

    auto signature = base64_decode_strict(trim_unicode_space(envelope.signature));
    if (!signature || signature->size() != 64) return bad("bad signature");

    std::array<uint8_t, 32> key_bytes{};
    std::array<uint8_t, 64> signature_bytes{};
    std::copy(key->begin(), key->end(), key_bytes.begin());
    std::copy(signature->begin(), signature->end(), signature_bytes.begin());
    if (!ed25519_verify(key_bytes, *payload, signature_bytes)) return bad("signature check failed");

    auto skin = parse_skin(*payload);
    if (!skin) return bad("bad skin data");
    return skin;
}

bool skin_envelope_verifies(const SkinEnvelope& envelope) { return verify_skin_envelope(envelope).has_value(); }

std::string serialize_skin(const Skin& skin) {
    RecordWriter w;
    w.add("id", skin.id)
        .add("name", skin.name)
        .add("pattern", skin.pattern)
        .add("fur", skin.fur)
        .add("stripe", skin.stripe)
        .add("white", skin.white)
        .add("patch", skin.patch)
        .add("patch2", skin.patch2)
        .add("eye", skin.eye);
    auto level = [&](std::string_view key, const std::optional<uint8_t>& v) {
        if (v) w.add(key, static_cast<unsigned>(*v));
    };
    level("whiteFace", skin.whiteFace);
    level("whiteChest", skin.whiteChest);
    level("whiteFrontLegs", skin.whiteFrontLegs);
    level("whiteBackLegs", skin.whiteBackLegs);
    level("frontLeftWhite", skin.frontLeftWhite);
    level("frontRightWhite", skin.frontRightWhite);
    level("frontLeftPatch", skin.frontLeftPatch);
    level("frontRightPatch", skin.frontRightPatch);
    if (skin.regions) {
        RecordWriter regions;
        for (const auto& [name, value] : *skin.regions) regions.add(name, static_cast<unsigned>(value));
        w.add_raw("regions", regions.finish());
    }
    if (skin.grid) w.add_raw("grid", write_compact(*skin.grid));
    level("whiteNeck", skin.whiteNeck);
    if (skin.tortie) {
        RecordWriter t;
        t.add("dark", skin.tortie->dark)
            .add("warm", skin.tortie->warm)
            .add("warmPercent", static_cast<unsigned>(skin.tortie->warmPercent));
        w.add_raw("tortie", t.finish());
    }
    if (skin.photoPaint) w.add_raw("photoPaint", photo_paint_text(*skin.photoPaint));
    return w.finish();
}

Json skin_to_value(const Skin& skin) {
    // The writer's text read back: one place decides members and omissions.
    return Json::parse(serialize_skin(skin));
}

Json skin_to_value(const std::optional<Skin>& skin) { return skin ? skin_to_value(*skin) : Json(nullptr); }

std::vector<Skin> verified_custom_skins(const std::vector<SkinEnvelope>& stored) {
    std::vector<Skin> skins;
    for (const SkinEnvelope& envelope : stored) {
        if (auto skin = verify_skin_envelope(envelope)) skins.push_back(std::move(*skin));
    }
    return skins;
}

std::optional<Skin> find_active_custom_skin(const Settings& settings) {
    if (!settings.activeSkin) return std::nullopt;
    for (const SkinEnvelope& envelope : settings.customSkins) {
        auto skin = verify_skin_envelope(envelope);
        if (skin && skin->id == *settings.activeSkin) return std::move(*skin);
    }
    return std::nullopt;
}

std::string skin_verification_key() {
    std::lock_guard lock(key_mutex);
    return key_override.empty() ? std::string(kBuiltinSkinKey) : key_override;
}

void replace_skin_verification_key(std::string base64_key) {
    std::lock_guard lock(key_mutex);
    key_override = std::move(base64_key);
}

}  // namespace zephlin
