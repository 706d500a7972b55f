// The drawn outline of a transparent window without a compositing manager, and the watch on
// the compositing manager's selection.

#include "platform/linux/linux_window_shape.h"

#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace zephlin::platform::linux_gtk {

namespace {

struct CompositorSelection {
    Atom atom = None;
    int fixes_event_base = -1;  // -1: no XFixes, the owner is read at each question
    bool running = false;
};

// Main thread only (GDK's display).
CompositorSelection& selection(Display* x) {
    static CompositorSelection s = [x] {
        CompositorSelection made;
        const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(x));
        made.atom = XInternAtom(x, name.c_str(), False);
        int opcode = 0, event = 0, error = 0;
        GdkDisplay* display = gdk_x11_lookup_xdisplay(x);
        // GDK selects the owner's set, its window's end and its client's end for us.
        if (display && XQueryExtension(x, "XFIXES", &opcode, &event, &error) &&
            gdk_display_request_selection_notification(display, gdk_x11_xatom_to_atom_for_display(display, made.atom))) {
            made.fixes_event_base = event;
        }
        made.running = XGetSelectionOwner(x, made.atom) != None;
        return made;
    }();
    return s;
}

}  // namespace

bool compositing_manager_running(Display* x) {
    CompositorSelection& s = selection(x);
    if (s.fixes_event_base < 0) s.running = XGetSelectionOwner(x, s.atom) != None;
    return s.running;
}

bool compositing_manager_changed(Display* x, const XEvent& event) {
    CompositorSelection& s = selection(x);
    if (s.fixes_event_base < 0 || event.type != s.fixes_event_base + XFixesSelectionNotify) return false;
    const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    if (notify.selection != s.atom) return false;
    // The owner at the time of the event: a new owner's window, or none when it went.
    const bool running = notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner != None;
    if (running == s.running) return false;
    s.running = running;
    return true;
}

int shape_notify_event(Display* x) {
    static int type = [x] {
        int event = 0, error = 0;
        return XShapeQueryExtension(x, &event, &error) ? event + ShapeNotify : -1;
    }();
    return type;
}

namespace {

// The pixels of rows [from, to) for which `in(a_row, b_row, x)` holds, a_row and b_row the rows
// of `a` and `b` (both `width` bytes a row), as y-x banded rectangles: runs of each row, and rows
// with the same runs as the row above merged into one band. Rows where a and b are the same are
// skipped when `skip_same` is set (no pixel of them can hold).
template <class In>
std::vector<XRectangle> banded(const uint8_t* a, const uint8_t* b, int width, int from, int to, bool skip_same, In in) {
    std::vector<XRectangle> bands;
    std::vector<XRectangle> previous;  // the runs of the band being grown
    std::vector<XRectangle> runs;
    auto close_band = [&] {
        bands.insert(bands.end(), previous.begin(), previous.end());
        previous.clear();
    };
    for (int y = from; y < to; ++y) {
        runs.clear();
        const uint8_t* a_row = a + size_t(y) * width;
        const uint8_t* b_row = b + size_t(y) * width;
        if (!skip_same || std::memcmp(a_row, b_row, size_t(width)) != 0) {
            for (int x = 0; x < width;) {
                if (!in(a_row, b_row, x)) { ++x; continue; }
                int end = x;
                while (end < width && in(a_row, b_row, end)) ++end;
                runs.push_back({short(x), short(y), static_cast<unsigned short>(end - x), 1});
                x = end;
            }
        }
        const bool same = runs.size() == previous.size() &&
                          std::equal(runs.begin(), runs.end(), previous.begin(), [](const XRectangle& a, const XRectangle& b) {
                              return a.x == b.x && a.width == b.width;
                          });
        if (same && !runs.empty()) {
            for (auto& r : previous) ++r.height;
            continue;
        }
        close_band();
        previous = runs;
    }
    close_band();
    return bands;
}

}  // namespace

void DrawnOutline::resize(int width, int height) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    drawn_.assign(size_t(width_) * height_, 0);
    shown_ = drawn_;
    changed_from_ = changed_to_ = 0;
    given_whole_ = false;
    extents_ = {0, 0, 0, 0};
}

bool DrawnOutline::take(const uint32_t* pixels, int stride, int width, int height, int x, int y) {
    if (x < 0 || y < 0) return false;
    const int w = std::min(width, width_ - x), h = std::min(height, height_ - y);
    bool changed = false;
    for (int row = 0; row < h; ++row) {
        const uint32_t* in = pixels + size_t(row) * stride;
        uint8_t* out = drawn_.data() + size_t(y + row) * width_ + x;
        for (int col = 0; col < w; ++col) {
            const uint8_t drawn = (in[col] >> 24) >= kDrawnAlpha;
            changed |= out[col] != drawn;
            out[col] = drawn;
        }
    }
    if (changed) {
        changed_from_ = changed_from_ == changed_to_ ? y : std::min(changed_from_, y);
        changed_to_ = std::max(changed_to_, y + h);
    }
    return changed;
}

bool DrawnOutline::differs(const uint32_t* pixels, int stride) const {
    for (int row = 0; row < height_; ++row) {
        const uint32_t* in = pixels + size_t(row) * stride;
        const uint8_t* have = drawn_.data() + size_t(row) * width_;
        for (int col = 0; col < width_; ++col) {
            if (((in[col] >> 24) >= kDrawnAlpha) != bool(have[col])) return true;
        }
    }
    return false;
}

std::vector<XRectangle> DrawnOutline::rectangles() {
    std::vector<XRectangle> bands = banded(drawn_.data(), drawn_.data(), width_, 0, height_, false,
                                           [](const uint8_t* drawn, const uint8_t*, int x) { return drawn[x] != 0; });
    changed_from_ = 0;
    changed_to_ = height_;
    given();
    given_whole_ = true;
    return bands;
}

DrawnOutline::Change DrawnOutline::changes() {
    Change change;
    change.lost = banded(drawn_.data(), shown_.data(), width_, changed_from_, changed_to_, true,
                         [](const uint8_t* drawn, const uint8_t* shown, int x) { return shown[x] && !drawn[x]; });
    change.gained = banded(drawn_.data(), shown_.data(), width_, changed_from_, changed_to_, true,
                           [](const uint8_t* drawn, const uint8_t* shown, int x) { return drawn[x] && !shown[x]; });
    given();
    return change;
}

void DrawnOutline::given() {
    std::copy(drawn_.begin() + ptrdiff_t(changed_from_) * width_, drawn_.begin() + ptrdiff_t(changed_to_) * width_,
              shown_.begin() + ptrdiff_t(changed_from_) * width_);
    changed_from_ = changed_to_ = 0;
    int x0 = width_, y0 = -1, x1 = -1, y1 = -1;
    for (int y = 0; y < height_; ++y) {
        const uint8_t* row = drawn_.data() + size_t(y) * width_;
        const uint8_t* first = std::find(row, row + width_, 1);
        if (first == row + width_) continue;
        const int last = int(std::find(std::make_reverse_iterator(row + width_), std::make_reverse_iterator(row), 1).base() - row) - 1;
        x0 = std::min(x0, int(first - row));
        x1 = std::max(x1, last);
        if (y0 < 0) y0 = y;
        y1 = y;
    }
    extents_ = x1 < 0 ? XRectangle{0, 0, 0, 0}
                      : XRectangle{short(x0), short(y0), static_cast<unsigned short>(x1 - x0 + 1),
                                   static_cast<unsigned short>(y1 - y0 + 1)};
}

}  // namespace zephlin::platform::linux_gtk
