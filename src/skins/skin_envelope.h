#pragma once
// Custom coats: the `Skin` record and the signed envelope it travels in.
//
// A skin reaches the program only as a `SkinEnvelope`: the skin's JSON text in
// base64 with an Ed25519 signature by the skins' publisher. Envelopes are
// stored as received and opened again (verified) every time a skin is needed.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace zephlin {

struct Settings;

struct SkinEnvelope {
    std::string format;     // "zephlin-skin-v1"
    std::string payload;    // base64 of the skin's JSON text
    std::string signature;  // base64 of the 64-byte signature over the decoded payload

    bool operator==(const SkinEnvelope&) const = default;
};

inline constexpr std::string_view kSkinEnvelopeFormat = "zephlin-skin-v1";

// Reads an envelope object: the three text members are required, others are
// skipped. `what` names the value in errors.
std::expected<SkinEnvelope, JsonError> read_skin_envelope(const Json& value, std::string_view what);
// {"format":…,"payload":…,"signature":…}
std::string write_skin_envelope(const SkinEnvelope& envelope);

struct TortiePaint {
    std::string dark;
    std::string warm;
    uint8_t warmPercent = 0;  // 5 to 95

    bool operator==(const TortiePaint&) const = default;
};

struct TailRings {
    uint8_t count = 0;  // 2 to 8
    std::string colour;
    bool operator==(const TailRings&) const = default;
};

struct PhotoPaint {
    std::optional<std::string> nose;
    std::optional<std::string> faceWhite;   // 108 lower-case hex digits
    std::optional<std::string> faceCopper;  // 108 lower-case hex digits
    std::optional<uint8_t> faceBars;        // 30 to 100
    std::optional<TailRings> tailRings;
    std::optional<std::string> tailBase;
    std::optional<std::array<uint8_t, 3>> bib;  // each 0 to 100
    std::optional<std::array<uint8_t, 2>> head;  // [2,3] or [3,2]
    std::optional<std::array<std::string, 2>> headColours;
    std::optional<bool> whiteBody;  // true when present
    std::optional<std::array<uint8_t, 2>> brindle;  // each 7 to 72
    std::optional<uint8_t> tip;                     // 1 to 3
    std::optional<uint8_t> tail;                    // 1 to 3
    std::optional<std::array<uint8_t, 4>> stripes;

    bool operator==(const PhotoPaint&) const = default;
};

struct Skin {
    std::string id;       // "sk_" + ASCII letters, digits, "-", "_"; at most 64 bytes
    std::string name;     // 1 to 24 characters
    std::string pattern;  // "solid", "tabby", "tuxedo" or "calico"
    std::string fur;
    std::string stripe;
    std::string white;
    std::string patch;
    std::string patch2;
    std::string eye;
    std::optional<uint8_t> whiteFace;
    std::optional<uint8_t> whiteChest;
    std::optional<uint8_t> whiteFrontLegs;
    std::optional<uint8_t> whiteBackLegs;
    std::optional<uint8_t> frontLeftWhite;
    std::optional<uint8_t> frontRightWhite;
    std::optional<uint8_t> frontLeftPatch;
    std::optional<uint8_t> frontRightPatch;
    std::optional<std::map<std::string, uint8_t>> regions;
    std::optional<Json> grid;  // an object, at most 4096 bytes of sorted compact JSON
    std::optional<uint8_t> whiteNeck;
    std::optional<TortiePaint> tortie;
    std::optional<PhotoPaint> photoPaint;

    bool operator==(const Skin&) const = default;
};

// "#" and six hex digits of either case.
bool is_hex_colour(std::string_view text);

// Opens and checks an envelope. Errors, exactly: "unknown skin format",
// "bad built-in key", "bad payload", "bad signature", "signature check failed",
// "bad skin data".
std::expected<Skin, std::string> verify_skin_envelope(const SkinEnvelope& envelope);
bool skin_envelope_verifies(const SkinEnvelope& envelope);

// Reads and checks a skin from its JSON text (the decoded payload). The error
// text is the reader's own; verify_skin_envelope reports it as "bad skin data".
std::expected<Skin, std::string> parse_skin(std::string_view json_text);

// Compact JSON in declaration order, optional members only when present.
std::string serialize_skin(const Skin& skin);
// The same members as a JSON value (sorted when written), null for none.
Json skin_to_value(const Skin& skin);
Json skin_to_value(const std::optional<Skin>& skin);

// The verified skins of a stored list, in stored order.
std::vector<Skin> verified_custom_skins(const std::vector<SkinEnvelope>& stored);
// The first verified stored skin whose id equals `activeSkin`.
std::optional<Skin> find_active_custom_skin(const Settings& settings);

// The built-in verification key, 44 characters of standard base64.
std::string skin_verification_key();
// Replaces the key for the rest of the process (tests sign with a key pair
// made at run time); an empty text restores the built-in key.
void replace_skin_verification_key(std::string base64_key);

}  // namespace zephlin
