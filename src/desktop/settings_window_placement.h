#pragma once
// Where the settings window opens: next to an anchor (normally the tray icon), on the side of
// the anchor away from the panel, inside the work area. Physical pixels throughout; right and
// bottom exclusive.

#include <optional>
#include <vector>

#include "app/guarded.h"
#include "desktop/desktop_placement.h"
#include "platform/geometry.h"

namespace zephlin {

// The settings window's logical size and its gap to the anchor, before scaling by dpi / 96.
inline constexpr int32_t kSettingsWindowWidth = 740;
inline constexpr int32_t kSettingsWindowHeight = 540;
inline constexpr int32_t kSettingsWindowGap = 8;

enum class PanelEdge { left, top, right, bottom };

// The edge the work area is inset from (the panel's side), nearest the point among the inset
// edges; without any inset, the edge nearest the point. Ties keep the order left, top, right,
// bottom.
PanelEdge panel_edge_near(const DisplayInfo& display, int32_t x, int32_t y);

// The settings window's rectangle on the display nearest the anchor (the primary display
// without one); none when no display is known. Without an anchor the window goes into the
// work area's corner at the monitor's bottom right.
std::optional<platform::Rect> settings_window_rect(const std::vector<DisplayInfo>& list,
                                                   std::optional<platform::Rect> anchor);

// The anchor the settings window was last placed against. The opener writes it; the display
// watcher holds the lock while it re-places an open settings window. Main thread in practice.
Guarded<std::optional<platform::Rect>>& settings_window_anchor();

}  // namespace zephlin
