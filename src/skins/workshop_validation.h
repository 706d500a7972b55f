#pragma once
// The one gate through which a pack text becomes a WorkshopSkin: it refuses
// what must not be stored or drawn (oversized text, a foreign format, an id
// unfit for a file name, bad colours, too many shapes, pictures that are not a
// plain PNG or a static SVG, an oversized keyboard theme) and clamps numbers
// into their ranges. Pure: no files, no locks, any thread.

#include <expected>
#include <string>
#include <string_view>

#include "skins/workshop_skin.h"

namespace zephlin {

inline constexpr size_t kMaxWorkshopPackBytes = 2 * 1024 * 1024;
inline constexpr std::string_view kPackTooLargeMessage = "皮肤包不能超过 2 MB";
inline constexpr std::string_view kPackFormatMessage = "不支持的 .zephlin 文件格式";
inline constexpr std::string_view kNotFiniteMessage = "数值必须为有限数";
inline constexpr std::string_view kTooManyShapesMessage = "皮肤包包含太多标记或配饰";
inline constexpr std::string_view kMarkingPointsMessage = "无效的花纹控制点数量";
inline constexpr std::string_view kLayerImageMessage = "图层和配饰必须是有效的内嵌 PNG 或静态 SVG";
inline constexpr std::string_view kEmbeddedKeyboardTooLargeMessage = "内嵌键盘主题不能超过 64 KB";

// The normalised pack, or the message of the first rule it breaks.
std::expected<WorkshopSkin, std::string> validate_workshop_skin(std::string_view text);

// Clamps a finite number into [low, high]; NaN and infinities are refused and left alone.
std::expected<void, std::string> clamp_finite(double& value, double low, double high);

// A base64 data URL of a PNG (header and end chunk checked, 1 to 2048 pixels a
// side) or of a static SVG.
std::expected<void, std::string> check_layer_image(std::string_view image);
std::string layer_image_error();

}  // namespace zephlin
