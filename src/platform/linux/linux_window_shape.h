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
// only where the window is painted. It also keeps the outline the X server was last given, so
// that a frame sends only what changed: a few pixels along a moving paw, not the whole cat.
class DrawnOutline {
public:
    // Forgets everything: no pixel drawn, none given to the X server.
    void resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    // Takes the alpha of premultiplied 32-bit pixels (alpha in the top byte) drawn at (x, y)
    // of the window, `stride` pixels apart row to row. True when any pixel changed sides.
    bool take(const uint32_t* pixels, int stride, int width, int height, int x, int y);
    // Whether a picture of the whole window (as for `take`) draws other pixels than these.
    bool differs(const uint32_t* pixels, int stride) const;
    // The drawn pixels as y-x banded rectangles (rows with the same runs merged into one band),
    // now given to the X server whole.
    std::vector<XRectangle> rectangles();
    // Whether the X server was given the outline since the last resize: only then can it be
    // sent what changed.
    bool given_whole() const { return given_whole_; }
    // What changed since the X server was last given the outline, as y-x banded rectangles:
    // the pixels no longer drawn and those newly drawn. The server is then taken to hold it.
    struct Change {
        std::vector<XRectangle> lost, gained;
    };
    Change changes();
    // The box around the drawn pixels as last given to the X server, as the server reports a
    // shape's extents.
    XRectangle extents() const { return extents_; }

private:
    void given();  // the server now holds the drawn outline
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> drawn_;  // one byte per pixel, row by row
    std::vector<uint8_t> shown_;  // the same, as the X server was last given it
    int changed_from_ = 0, changed_to_ = 0;  // rows where drawn_ may differ from shown_
    bool given_whole_ = false;
    XRectangle extents_{0, 0, 0, 0};
};

}  // namespace zephlin::platform::linux_gtk
