#pragma once
// The notification-area icon "main-tray": its tooltip, its clicks, and the remembered right
// click that places the settings window next to the icon when "Settings…" is chosen from the
// icon's menu.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/guarded.h"
#include "platform/geometry.h"
#include "platform/tray.h"

namespace zephlin {

class ProgramHandle;
struct Settings;

inline constexpr std::string_view kMainTrayId = "main-tray";

// "Zephlin · {name}" with a cat name, else the language's default tooltip.
std::string tray_tooltip_text(const Settings& settings);

// The icon's rectangle when the host reported one that is not empty, else the 1 x 1 rectangle
// at the point (rounded half away from zero, saturated, NaN as 0).
platform::Rect anchor_rect_at_point(std::optional<platform::Rect> icon, double x, double y);
// anchor_rect_at_point, but a click more than about two pixels outside the reported icon
// (squared distance 5 or more) anchors at the click itself.
platform::Rect tray_anchor_rect(double x, double y, std::optional<platform::Rect> icon);

// The last right click on the icon.
struct TrayClick {
    std::chrono::steady_clock::time_point at;
    platform::Rect anchor;
};
Guarded<std::optional<TrayClick>>& tray_click_slot();
// Empties the slot; the anchor when the click is less than 60 s old at `now`.
std::optional<platform::Rect> take_recent_tray_click(std::chrono::steady_clock::time_point now);

// The icon's click handler (main thread): a left click opens the settings window next to the
// icon, a right click is remembered for the menu's "Settings…".
void on_tray_icon_event(ProgramHandle& app, const platform::TrayEvent& event);

// The 512 x 512 tray picture built into the program, decoded.
std::expected<platform::RgbaImage, std::string> tray_icon_image();
// The program's window icon (128 x 128).
std::expected<platform::RgbaImage, std::string> window_icon_image();
// Decodes a PNG into 8-bit RGBA.
std::expected<platform::RgbaImage, std::string> decode_png(std::string_view bytes);

// Builds the icon with the menu and tooltip of the loaded settings (main thread at start-up).
std::expected<void, std::string> create_main_tray(ProgramHandle& app, const Settings& settings);
// Sets the tooltip of an existing icon; any thread (posted to the main thread).
void set_tray_tooltip(ProgramHandle& app, const Settings& settings);

}  // namespace zephlin
