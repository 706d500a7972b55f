#include "skins/workshop_validation.h"

#include <cmath>
#include <cstring>

#include "base/base64.h"
#include "base/utf8.h"
#include "skins/svg_scan.h"
#include "skins/workshop_rules.h"

namespace zephlin {

namespace {

using Error = std::unexpected<std::string>;

constexpr std::string_view kPngPrefix = "data:image/png;base64,";
constexpr std::string_view kSvgPrefix = "data:image/svg+xml;base64,";
constexpr unsigned char kPngHead[16] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,
                                        0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52};
constexpr unsigned char kPngEnd[12] = {0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
constexpr uint32_t kMaxPngSide = 2048;
constexpr size_t kMaxMarkings = 128;
constexpr size_t kMaxAccessories = 32;

uint32_t big_endian_u32(const std::string& data, size_t at) {
    return uint32_t(uint8_t(data[at])) << 24 | uint32_t(uint8_t(data[at + 1])) << 16 |
           uint32_t(uint8_t(data[at + 2])) << 8 | uint32_t(uint8_t(data[at + 3]));
}

// Only the signature, the header chunk's name and size and the end chunk: no
// pixel is decoded here, the page's image decoder does that.
bool plausible_png(const std::string& data) {
    if (data.size() < 45) return false;
    if (std::memcmp(data.data(), kPngHead, sizeof kPngHead) != 0) return false;
    if (std::memcmp(data.data() + data.size() - sizeof kPngEnd, kPngEnd, sizeof kPngEnd) != 0) return false;
    uint32_t width = big_endian_u32(data, 16), height = big_endian_u32(data, 20);
    return width >= 1 && width <= kMaxPngSide && height >= 1 && height <= kMaxPngSide;
}

}  // namespace

std::string layer_image_error() { return std::string(kLayerImageMessage); }

std::expected<void, std::string> clamp_finite(double& value, double low, double high) {
    if (!std::isfinite(value)) return Error(std::string(kNotFiniteMessage));
    if (value < low) value = low;
    else if (value > high) value = high;
    return {};
}

std::expected<void, std::string> check_layer_image(std::string_view image) {
    bool png = image.starts_with(kPngPrefix);
    if (!png && !image.starts_with(kSvgPrefix)) return Error(layer_image_error());
    auto data = base64_decode_strict(image.substr(png ? kPngPrefix.size() : kSvgPrefix.size()));
    if (!data) return Error(layer_image_error());
    bool accepted = png ? plausible_png(*data) : is_valid_utf8(*data) && is_static_svg(*data);
    if (!accepted) return Error(layer_image_error());
    return {};
}

std::expected<WorkshopSkin, std::string> validate_workshop_skin(std::string_view text) {
    if (text.size() > kMaxWorkshopPackBytes) return Error(std::string(kPackTooLargeMessage));
    auto value = parse_strict(text);
    if (!value) return Error(value.error().message);
    auto read = read_workshop_skin(*value);
    if (!read) return Error(read.error());
    WorkshopSkin s = std::move(*read);

    if (s.format != kWorkshopSkinFormat || s.formatVersion != 1) return Error(std::string(kPackFormatMessage));
    if (auto id = check_workshop_file_id(s.id); !id) return Error(id.error());

    std::expected<void, std::string> result;
    auto check = [&](std::expected<void, std::string> step) {
        if (result && !step) result = std::move(step);
    };
    for_each_skin_colour(s.colors, [&](std::string_view, const std::string& c) { check(check_workshop_colour(c)); });
    if (!result) return Error(result.error());

    check(clamp_finite(s.colors.maskAlpha, 0, 1));
    for_each_proportion(s.proportions, [&](std::string_view, double& v, double lo, double hi) {
        check(clamp_finite(v, lo, hi));
    });
    for_each_skeleton_value(s.skeleton, [&](std::string_view, double& v, double lo, double hi) {
        check(clamp_finite(v, lo, hi));
    });
    if (!result) return Error(result.error());

    if (s.bezMarkings.size() > kMaxMarkings || s.accessories.size() > kMaxAccessories)
        return Error(std::string(kTooManyShapesMessage));

    for (Marking& m : s.bezMarkings) {
        if (auto c = check_workshop_colour(m.color); !c) return Error(c.error());
        if (auto o = clamp_finite(m.opacity, 0, 1); !o) return Error(o.error());
        if (m.points.size() < 3 || m.points.size() > 256) return Error(std::string(kMarkingPointsMessage));
        for (auto& point : m.points)
            for (double& coordinate : point)
                if (auto p = clamp_finite(coordinate, 0, 1); !p) return Error(p.error());
    }
    for (const auto& layer : s.partLayers)
        if (layer)
            if (auto image = check_layer_image(*layer); !image) return Error(image.error());
    for (Accessory& a : s.accessories) {
        if (a.imageDataUrl)
            if (auto image = check_layer_image(*a.imageDataUrl); !image) return Error(image.error());
        check(clamp_finite(a.x, -500, 500));
        check(clamp_finite(a.y, -500, 500));
        check(clamp_finite(a.scale, 0.05, 4));
        check(clamp_finite(a.rotation, -360, 360));
        check(clamp_finite(a.opacity, 0, 1));
        if (!result) return Error(result.error());
    }
    if (s.keyboard) {
        if (auto k = validate_workshop_keyboard(*s.keyboard); !k) return Error(k.error());
        if (serialize_workshop_keyboard(*s.keyboard).size() > kMaxKeyboardThemeBytes)
            return Error(std::string(kEmbeddedKeyboardTooLargeMessage));
    }
    return s;
}

}  // namespace zephlin
