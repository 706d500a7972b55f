#pragma once
// Workshop skin packs ("zephlin-workshop-v1", files ending in ".zephlin"): a
// community-made coat with colours, proportions, pose offsets, face features,
// painted markings, picture layers per body part, accessories and an optional
// keyboard theme. The native side never draws a pack: it reads, checks and
// normalises it (workshop_validation.h) and hands the record to the pages.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "skins/keyboard_theme.h"

namespace zephlin {

inline constexpr std::string_view kWorkshopSkinFormat = "zephlin-workshop-v1";

struct SkinColors {
    std::string fur, bodyGradient, chest, limbs, paws, pawPads, earOuter, earInner, tail, tailTip, stripes, eyeLeft,
        eyeRight, pupil, nose, mouth, mask, whiskers, armCrease, contour;
    double maskAlpha = 0;
    bool operator==(const SkinColors&) const = default;
};

struct Proportions {
    std::string build, headSurface;
    double bodyWidth = 1, headSize = 1, cheekFullness = 1, neckWidth = 1, earSize = 1, earBaseWidth = 1,
           earPointiness = 0.5, tailLength = 1, tailThickness = 1, hindPawStagger = 0.5;
    bool operator==(const Proportions&) const = default;
};

struct Skeleton {
    double headOffsetY = 0, earSpread = 0, armSpread = 0, tailAngle = 0;
    bool operator==(const Skeleton&) const = default;
};

struct Features {
    bool showDefaultNose = true, showDefaultMouth = true, showWhiskers = true, showStripes = false;
    bool operator==(const Features&) const = default;
};

// Body parts, in the order they are written; also the names of the picture layers.
inline constexpr std::array<std::string_view, 9> kMarkingParts = {
    "ears", "head", "eyes", "body", "leftArm", "rightArm", "hindLegs", "hindPaws", "tail"};
inline constexpr std::array<std::string_view, 4> kAccessoryAnchors = {"headTop", "face", "neck", "tailTip"};

struct Marking {
    std::string id;
    size_t part = 0;  // index into kMarkingParts
    std::string color;
    double opacity = 1;
    std::vector<std::array<double, 2>> points;
    bool operator==(const Marking&) const = default;
};

struct Accessory {
    std::string id, name;
    size_t anchor = 0;  // index into kAccessoryAnchors
    std::optional<std::string> imageDataUrl;
    double x = 0, y = 0, scale = 1, rotation = 0, opacity = 1;
    bool visible = true;
    bool operator==(const Accessory&) const = default;
};

struct WorkshopSkin {
    std::string format;
    uint32_t formatVersion = 0;
    std::string id, name, author, description;
    std::vector<std::string> tags;
    std::string createdAt;
    SkinColors colors;
    Proportions proportions;
    Skeleton skeleton;
    Features features;
    std::vector<Marking> bezMarkings;
    std::array<std::optional<std::string>, 9> partLayers;  // by kMarkingParts
    std::vector<Accessory> accessories;
    std::optional<WorkshopKeyboard> keyboard;
    bool operator==(const WorkshopSkin&) const = default;
};

struct WorkshopSkinMeta {
    std::string id, name, author, description;
    std::vector<std::string> tags;
    std::string createdAt;
    bool operator==(const WorkshopSkinMeta&) const = default;
};

// Maps a parsed pack onto the record (no range or rule checks yet).
std::expected<WorkshopSkin, std::string> read_workshop_skin(const Json& value);
// Compact JSON in declaration order; none is "null".
std::string serialize_workshop_skin(const std::optional<WorkshopSkin>& skin);
WorkshopSkinMeta workshop_skin_meta_of(const WorkshopSkin& skin);
std::string serialize_workshop_skin_meta(const WorkshopSkinMeta& meta);

// Visits the twenty colour texts in declaration order.
template <class Colors, class Fn>
void for_each_skin_colour(Colors& c, Fn fn) {
    fn("fur", c.fur), fn("bodyGradient", c.bodyGradient), fn("chest", c.chest), fn("limbs", c.limbs);
    fn("paws", c.paws), fn("pawPads", c.pawPads), fn("earOuter", c.earOuter), fn("earInner", c.earInner);
    fn("tail", c.tail), fn("tailTip", c.tailTip), fn("stripes", c.stripes), fn("eyeLeft", c.eyeLeft);
    fn("eyeRight", c.eyeRight), fn("pupil", c.pupil), fn("nose", c.nose), fn("mouth", c.mouth);
    fn("mask", c.mask), fn("whiskers", c.whiskers), fn("armCrease", c.armCrease), fn("contour", c.contour);
}

// Visits the ten numbers of Proportions with their clamp ranges, in order.
template <class P, class Fn>
void for_each_proportion(P& p, Fn fn) {
    fn("bodyWidth", p.bodyWidth, 0.75, 1.25), fn("headSize", p.headSize, 0.75, 1.25);
    fn("cheekFullness", p.cheekFullness, 0.75, 1.25), fn("neckWidth", p.neckWidth, 0.75, 1.25);
    fn("earSize", p.earSize, 0.75, 1.25), fn("earBaseWidth", p.earBaseWidth, 0.75, 1.25);
    fn("earPointiness", p.earPointiness, 0.0, 1.0), fn("tailLength", p.tailLength, 0.75, 1.25);
    fn("tailThickness", p.tailThickness, 0.75, 1.25), fn("hindPawStagger", p.hindPawStagger, 0.0, 1.0);
}

template <class S, class Fn>
void for_each_skeleton_value(S& s, Fn fn) {
    fn("headOffsetY", s.headOffsetY, -40.0, 40.0), fn("earSpread", s.earSpread, -40.0, 40.0);
    fn("armSpread", s.armSpread, -40.0, 40.0), fn("tailAngle", s.tailAngle, -180.0, 180.0);
}

template <class F, class Fn>
void for_each_feature(F& f, Fn fn) {
    fn("showDefaultNose", f.showDefaultNose), fn("showDefaultMouth", f.showDefaultMouth);
    fn("showWhiskers", f.showWhiskers), fn("showStripes", f.showStripes);
}

}  // namespace zephlin
