#pragma once
// The two hide-and-seek overlay windows on the main thread: "hide-prints" (the paw trail,
// click-through, just above the desktop) and "hide-folder" (the folder cat, just above the
// file window it sits in, or above everything while carried or peeking). Each window is made
// the first time it is needed and then only hidden between uses.

#include <atomic>
#include <optional>
#include <string_view>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "desktop/hide_seek.h"
#include "platform/desktop_shell.h"

namespace zephlin {

namespace shell {
class Shell;
struct WindowSpec;
}

// How an overlay window is made: transparent, frameless, never focused, not in the taskbar,
// hidden until placed.
shell::WindowSpec hide_window_spec(std::string_view label);

// Shows, moves or hides one overlay window (main thread).
void show_hide_window(shell::Shell& shell, platform::DesktopShell& desktop, std::string_view label,
                      const std::optional<OverlaySpec>& spec, bool script_needed);
void close_hide_windows(shell::Shell& shell, platform::DesktopShell& desktop);

// Emits "hide-seek" with [away, flash].
void emit_hide_seek(AppHandle& app, bool away, bool flash);

// The runtime's posted update (main thread); clears `in_flight` at the end.
void apply_hide_seek_update(AppHandle& app, shell::Shell& shell, platform::DesktopShell& desktop, AppState& state,
                            const HideSeekUpdate& update, std::atomic<bool>& in_flight);

}  // namespace zephlin
