#pragma once
// A raw webview window: a native top-level window hosting one web view.
// Operations run on the main thread only; `state()` may be read from any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace zephlin::platform {

// One vertical band of a window's backdrop: `width` logical pixels from where the band
// before it ends, in the colour 0xRRGGBB. The last band fills the rest of the window.
struct BackdropBand {
    int width = 0;
    uint32_t rgb = 0;
};

struct WindowOptions {
    std::string label;
    std::string url;    // the first page, on our own scheme
    std::string title;
    double width = 800;  // inner size, logical pixels
    double height = 600;
    std::optional<std::pair<double, double>> position;  // logical pixels; none leaves it to the system
    bool centered = false;  // centred in the primary monitor's work area (when no position)
    double min_width = 0;   // the user's resizing stops here; 0: no minimum
    double min_height = 0;
    bool resizable = true;
    // What the window manager offers the user (buttons, key bindings); the program itself
    // still moves, resizes and closes the window.
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;            // false: compositors are asked to draw no shadow around it
    bool dark_title_bar = false;   // the window manager's dark variant, whatever the system theme
    bool always_on_top = false;
    // The window manager never takes the window on (override-redirect): no frame, no focus, no
    // layer of its own. The program places it and keeps it in the stack itself
    // (DesktopShell::keep_stacked).
    bool unmanaged = false;
    bool skip_taskbar = false;
    bool visible = true;
    bool focus_on_show = true;  // false: showing the window never takes the focus
    bool focusable = true;
    bool accept_file_drops = true;
    double zoom = 1.0;
    std::optional<RgbaImage> icon;
    // Runs at document start in every page of our scheme (never in other origins).
    std::string init_script;
    // What an opaque window shows from the moment it maps until its page has painted (the web
    // engine's first load takes seconds under load): the page's own frame rather than the
    // system's blank window. Empty: the system's window background.
    std::vector<BackdropBand> backdrop;
};

enum class WindowEventKind { Moved, Resized, CloseRequested, ScaleChanged, Focused, Unfocused, FilesDropped, Destroyed };

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::Moved;
    Point position;   // Moved: new outer position, physical pixels
    Size size;        // Resized: new inner size, physical pixels
    double scale = 1.0;  // ScaleChanged
    std::vector<std::string> paths;  // FilesDropped
};

// What the main thread last saw of a window; readable from any thread.
struct WindowState {
    bool exists = true;
    bool visible = false;
    Point outer_position;  // physical pixels
    Size outer_size;       // physical pixels
    Size inner_size;       // physical pixels
    double scale = 1.0;
    bool ignores_cursor = false;
    bool always_on_top = false;
    double zoom = 1.0;
    // A native move-drag started by the program is running (cleared when the button is released).
    bool move_dragging = false;
    uint64_t native_handle = 0;  // the X11 window id on Linux; 0 when unknown
};

// One message posted by a page to the native side.
struct PageMessage {
    std::string body;      // the text the page posted
    std::string page_url;  // the URL of the page that posted it, as the web engine reports it
};

struct WebWindowHandlers {
    std::function<void(const PageMessage&)> on_message;
    // A new page starts loading (navigation, reload, or a reload after the web process died):
    // everything bound to the old page is gone.
    std::function<void()> on_page_load_started;
    std::function<void(const WindowEvent&)> on_event;
};

class WebWindow {
public:
    virtual ~WebWindow() = default;

    virtual void show() = 0;
    virtual void hide() = 0;
    // Destroys the window; a Destroyed event follows.
    virtual void close() = 0;
    virtual void set_inner_size(double width, double height) = 0;   // logical pixels
    virtual void set_outer_position(double x, double y) = 0;        // logical pixels
    virtual void set_outer_rect(Rect physical) = 0;                 // no activation, no restacking
    virtual void set_always_on_top(bool on) = 0;
    virtual void set_ignore_cursor_events(bool ignore) = 0;
    virtual void set_zoom(double zoom) = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual void focus() = 0;  // shows, unminimizes and activates
    virtual void unminimize() = 0;
    // Starts a native move-drag with the pointer press the page is handling.
    virtual void begin_move_drag() = 0;
    // Fire-and-forget; the result is ignored.
    virtual void evaluate_script(const std::string& script) = 0;

    virtual WindowState state() const = 0;
};

}  // namespace zephlin::platform
