#pragma once
// Hide-and-seek: what the runtime and the two overlay windows share. The channel's messages,
// what one overlay window must show (`OverlaySpec`), the update the runtime posts to the main
// thread, and the paw-print trail from a desktop folder towards the cat's window.
//
// Positions are physical screen pixels; rectangles are right and bottom exclusive.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop_shell.h"
#include "platform/geometry.h"

namespace zephlin {

struct AppState;
enum class HideSeekSignal;

// The messages of AppState::hide_seek_tx; the runtime holds the only receiving end.
struct HideSeekMessage {
    enum class Kind : uint8_t {
        press,               // the folder cat was pressed: x, y, scale, at
        press_end,           // the press ended: x, y, at
        visibility_changed,  // wakes the loop (also: "hideSeek" was switched)
        pause_changed,       // ends any hide or peek at once (also: the user calls the cat back)
        overlay_ready,       // an overlay page is ready: post both overlays again with their scripts
    };
    Kind kind = Kind::visibility_changed;
    int32_t x = 0;
    int32_t y = 0;
    double scale = 1.0;
    std::chrono::steady_clock::time_point at{};
};

// The core's hide-and-seek signals, as channel messages: a recall ends a hide like a pause
// change does; a switched setting only wakes the loop, which reads the settings every pass.
HideSeekMessage hide_seek_message(HideSeekSignal signal);
// Sends it on the state's channel; nothing when there is no channel.
void send_hide_seek_signal(AppState& state, HideSeekSignal signal);

inline constexpr std::string_view kHidePrintsLabel = "hide-prints";
inline constexpr std::string_view kHideFolderLabel = "hide-folder";

// What one overlay window must show.
struct OverlaySpec {
    std::string script;    // evaluated in the window's page
    platform::Rect rect;   // where the window stands
    uint64_t anchor = 0;   // the window it stands directly above; 0: none
    bool topmost = false;  // above every window instead
    bool operator==(const OverlaySpec&) const = default;
};

// Why a hide or peek ended: 0 by itself, 1 carried home onto the cat's window, 2 carried
// away (the main cat fades back in).
enum class EndReason : uint8_t { by_itself = 0, dropped_home = 1, carried_away = 2 };

// Posted by the runtime for the main thread.
struct HideSeekUpdate {
    std::optional<OverlaySpec> prints;
    std::optional<OverlaySpec> folder;
    bool away = false;  // hiding_away when posted
    bool prints_script_needed = false;
    bool folder_script_needed = false;
    std::optional<EndReason> reason;
    bool away_changed = false;
};

// The paw-print trail from `icon` towards `point` for the window "hide-prints", or none when
// the icons are not shown or no trail of two or more prints fits on the icon's monitor. The
// trail keeps clear of the other desktop items when it can.
std::optional<OverlaySpec> prints_layout(const platform::DesktopScan& scan, const platform::DesktopIcon& icon,
                                         platform::Point point);

// The script that draws the folder cat: pose, preset number, custom skin (JSON text or
// "null"), front rim (always null from the runtime).
std::string folder_cat_script(std::string_view pose, uint64_t preset, std::string_view skin_json);
inline constexpr std::string_view kStopFolderCatScript = "window.stopFolderCat?.()";
inline constexpr std::string_view kFadeFolderCatScript = "window.fadeFolderCat?.()";

}  // namespace zephlin
