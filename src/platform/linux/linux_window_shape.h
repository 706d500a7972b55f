#pragma once
// A transparent window without a compositing manager: nothing on the X server blends its alpha
// channel, so every pixel of it covers the desktop (black where the page left it transparent).
// There the window's bounding shape (the SHAPE extension) follows what the page draws instead:
// the alpha of each freshly drawn area is read back and the window is cut to the pixels that
// are drawn. Edges come out hard. With a compositing manager the window keeps no shape.

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace zephlin::platform::linux_gtk {

// Whether a compositing manager owns _NET_WM_CM_S<screen> of the default screen. The first
// call asks the X server (XFixes) to report each change of that selection's owner; the events
// come through GDK's event filter, where `compositing_manager_changed` takes them.
bool compositing_manager_running(Display* x);
// True when `event` reports a change of that owner; `compositing_manager_running` then answers
// the new state.
bool compositing_manager_changed(Display* x, const XEvent& event);

// The SHAPE extension's ShapeNotify event type on this display, or -1 without the extension.
int shape_notify_event(Display* x);

// A pixel counts as drawn from this alpha on: antialiased edges stay (dark against black, as
// the X server shows them without blending), faint halos and shadow tails drop out.
inline constexpr uint8_t kDrawnAlpha = 0x20;

// Which pixels of the window are drawn, as last read back. Kept to what the window holds: taken
// only where the window is painted.
class DrawnOutline {
public:
    // Forgets everything: no pixel drawn.
    void resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    // Takes the alpha of premultiplied 32-bit pixels (alpha in the top byte) drawn at (x, y)
    // of the window, `stride` pixels apart row to row. True when any pixel changed sides.
    bool take(const uint32_t* pixels, int stride, int width, int height, int x, int y);
    // Whether a picture of the whole window (as for `take`) draws other pixels than these.
    bool differs(const uint32_t* pixels, int stride) const;
    // The drawn pixels as y-x banded rectangles (rows with the same runs merged into one band);
    // also keeps the box around them for `extents`.
    std::vector<XRectangle> rectangles();
    // The box around the drawn pixels when `rectangles` last ran, as the X server reports a
    // shape's extents.
    XRectangle extents() const { return extents_; }

private:
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> drawn_;  // one byte per pixel, row by row
    XRectangle extents_{0, 0, 0, 0};
};

}  // namespace zephlin::platform::linux_gtk
