#include "commands/tray_icon.h"

#include <png.h>

#include <cmath>
#include <cstring>

#include "app/settings.h"
#include "app/setup.h"
#include "app/texts.h"
#include "commands/app_menu.h"
#include "commands/side_windows.h"
#include "desktop/desktop_placement.h"
#include "shell/asset_table.h"
#include "shell/shell.h"

namespace zephlin {

namespace icons {
const AssetTable& asset_table();  // icons/*.png, compiled in
}

namespace {

constexpr auto kRecentClick = std::chrono::seconds(60);

platform::Rect unit_rect(double x, double y) {
    int32_t rx = round_i32(x), ry = round_i32(y);
    // The far edge of a point at the largest coordinate cannot go further.
    return {rx, ry, rx == INT32_MAX ? rx : rx + 1, ry == INT32_MAX ? ry : ry + 1};
}

}  // namespace

std::string tray_tooltip_text(const Settings& settings) {
    if (settings.catName) return "Zephlin \xC2\xB7 " + *settings.catName;
    return std::string(native_texts().tray_tooltip);
}

platform::Rect anchor_rect_at_point(std::optional<platform::Rect> icon, double x, double y) {
    if (icon && icon->width() != 0 && icon->height() != 0) return *icon;
    return unit_rect(x, y);
}

platform::Rect tray_anchor_rect(double x, double y, std::optional<platform::Rect> icon) {
    platform::Rect click = unit_rect(x, y);
    platform::Rect anchor = anchor_rect_at_point(icon, x, y);
    if (point_rect_distance_sq(anchor, click.left, click.top) >= 5) return click;
    return anchor;
}

Guarded<std::optional<TrayClick>>& tray_click_slot() {
    static Guarded<std::optional<TrayClick>> slot;
    return slot;
}

std::optional<platform::Rect> take_recent_tray_click(std::chrono::steady_clock::time_point now) {
    std::optional<TrayClick> click;
    std::swap(click, *tray_click_slot().lock());
    if (!click) return std::nullopt;
    auto age = now > click->at ? now - click->at : std::chrono::steady_clock::duration::zero();
    if (std::chrono::duration_cast<std::chrono::seconds>(age) >= kRecentClick) return std::nullopt;
    return click->anchor;
}

void on_tray_icon_event(ProgramHandle& app, const platform::TrayEvent& event) {
    using K = platform::TrayEvent::Kind;
    if (event.kind != K::LeftClick && event.kind != K::RightClick) return;
    std::optional<platform::Rect> icon;
    if (event.icon_rect.width() != 0 && event.icon_rect.height() != 0) icon = event.icon_rect;
    platform::Rect anchor = tray_anchor_rect(event.position.x, event.position.y, icon);
    if (event.kind == K::LeftClick) {
        post_show_settings_window(app, anchor);
    } else {
        *tray_click_slot().lock() = TrayClick{std::chrono::steady_clock::now(), anchor};
    }
}

std::expected<platform::RgbaImage, std::string> decode_png(std::string_view bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return std::unexpected(std::string("tray image: ") + image.message);
    image.format = PNG_FORMAT_RGBA;
    platform::RgbaImage out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        std::string message = std::string("tray image: ") + image.message;
        png_image_free(&image);
        return std::unexpected(message);
    }
    return out;
}

std::expected<platform::RgbaImage, std::string> tray_icon_image() {
    auto bytes = icons::asset_table().get("/tray-512.png");
    if (!bytes) return std::unexpected(std::string("tray image: not built in"));
    return decode_png(*bytes);
}

std::expected<platform::RgbaImage, std::string> window_icon_image() {
    auto bytes = icons::asset_table().get("/128x128.png");
    if (!bytes) return std::unexpected(std::string("window icon: not built in"));
    return decode_png(*bytes);
}

std::expected<void, std::string> create_main_tray(ProgramHandle& app, const Settings& settings) {
    auto state = app.managed_state();
    if (!state) return std::unexpected(std::string("tray: no state"));
    platform::TrayOptions options;
    options.id = std::string(kMainTrayId);
    options.menu = build_app_menu(*state, settings);
    auto image = tray_icon_image();
    if (!image) return std::unexpected(image.error());
    options.icon = std::move(*image);
    options.tooltip = tray_tooltip_text(settings);
    options.menu_on_left_click = false;
    auto tray = app.shell().create_tray(options, [&app](const platform::TrayEvent& e) { on_tray_icon_event(app, e); });
    if (!tray) return std::unexpected(tray.error());
    return {};
}

void set_tray_tooltip(ProgramHandle& app, const Settings& settings) {
    shell::Shell& shell = app.shell();
    auto put = [&shell, tooltip = tray_tooltip_text(settings)] {
        if (auto* tray = shell.tray(kMainTrayId)) tray->set_tooltip(tooltip);
    };
    if (shell.on_main_thread()) put();
    else shell.post(std::move(put));
}

}  // namespace zephlin
