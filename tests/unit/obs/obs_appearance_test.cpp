#include "obs/obs_appearance.h"

#include <gtest/gtest.h>

namespace zephlin {
namespace {

TEST(ObsAppearance, KeysSortedAndValuesClamped) {
    ObsSettingsView view;
    view.key_color = "#aabbcc";
    view.merit_count = 30;
    view.merit_glow_enabled = false;
    view.show_nametag = true;
    view.cat_name = "Mochi";
    view.lang = "zh-TW";
    view.opacity = 0.1;
    view.preset = 6;
    view.custom_scale = 2.0;
    view.size = "small";
    view.show_labels = false;
    EXPECT_EQ(obs_appearance_text(view, nlohmann::json{{"pattern", "solid"}, {"id", "sk_x"}}),
              "{\"deskColor\":null,\"keyColor\":\"#aabbcc\",\"meritCount\":30,\"meritGlowEnabled\":false,"
              "\"mouseColor\":null,\"nametag\":{\"enabled\":true,\"lang\":\"zh-TW\",\"name\":\"Mochi\"},"
              "\"opacity\":0.3,\"preset\":6,\"scale\":1.3,\"showKeyboard\":true,\"showLabels\":false,"
              "\"showMouse\":true,\"size\":\"small\",\"skin\":{\"id\":\"sk_x\",\"pattern\":\"solid\"},\"tier\":3}");
    view.cat_name.reset();
    const auto defaults = nlohmann::json::parse(obs_appearance_text(view, nullptr));
    EXPECT_TRUE(defaults.at("skin").is_null());
    EXPECT_TRUE(defaults.at("nametag").at("name").is_null());
}

TEST(ObsAppearance, OpacityScaleAndTier) {
    EXPECT_EQ(obs_opacity(0.1), 0.3);
    EXPECT_EQ(obs_opacity(0.55), 0.55);
    EXPECT_EQ(obs_opacity(1.5), 1.0);

    struct ScaleCase { std::optional<double> custom; const char* size; double scale; };
    for (const ScaleCase& c : {ScaleCase{std::nullopt, "large", 1.0}, ScaleCase{std::nullopt, "medium", 0.8},
                               ScaleCase{std::nullopt, "small", 0.6}, ScaleCase{std::nullopt, "xs", 0.45},
                               ScaleCase{std::nullopt, "huge", 1.0}, ScaleCase{0.2, "xs", 0.5},
                               ScaleCase{0.9, "xs", 0.9}, ScaleCase{1.31, "large", 1.3}}) {
        ObsSettingsView view;
        view.custom_scale = c.custom;
        view.size = c.size;
        EXPECT_EQ(obs_scale(view), c.scale) << c.size;
    }
}

}  // namespace
}  // namespace zephlin
