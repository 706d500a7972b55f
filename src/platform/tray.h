#pragma once
// The notification-area icon. A desktop without a tray host is not an error: the icon simply
// shows nowhere.

#include <functional>
#include <optional>
#include <string>

#include "platform/geometry.h"
#include "platform/menu.h"

namespace zephlin::platform {

struct TrayOptions {
    std::string id;
    Menu menu;
    std::string tooltip;
    RgbaImage icon;
    bool menu_on_left_click = true;
};

struct TrayEvent {
    enum class Kind { LeftClick, RightClick, DoubleClick, Enter, Leave };
    Kind kind = Kind::LeftClick;
    Point position;   // physical pixels, where known
    Rect icon_rect;   // physical pixels; empty when the host does not tell
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Main thread only.
    virtual void set_menu(const Menu& menu) = 0;
    virtual void set_tooltip(const std::string& tooltip) = 0;
    virtual void set_icon(const RgbaImage& icon) = 0;
    virtual void set_visible(bool visible) = 0;
    // Where the icon sits on screen (physical pixels), when the host tells.
    virtual std::optional<Rect> rect() const { return std::nullopt; }
};

}  // namespace zephlin::platform
