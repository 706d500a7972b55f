// X errors about our own windows after another client destroyed them. Requests GTK and the
// web engine sent for such a window (or a window inside it) before its DestroyNotify arrived
// (a redraw, a move, a pixmap, context or picture made for it) fail with BadWindow,
// BadDrawable, BadPixmap, BadGC or the render extension's BadPicture, and GDK ends the process
// on any error it did not expect. Those errors about a resource of GDK's
// own connection mean only that the window is gone, which its DestroyNotify tells the program
// anyway: they are dropped. Every other error, and every error about another client's
// resource, goes to the handler GDK set, as before.
//
// GDK swaps the process's error handler around each of its error traps, so the filter stays
// in front by standing in for XSetErrorHandler itself: the handler asked for is remembered and
// called behind the filter. Needed as long as GDK treats every unexpected X error as fatal.

#include "platform/linux/linux_platform.h"

#include <dlfcn.h>
#include <gdk/gdkx.h>

#include <atomic>
// Last: it defines macros (min, max) that other headers would trip over.
#include <X11/Xlibint.h>

namespace {

using SetHandler = XErrorHandler (*)(XErrorHandler);

std::atomic<XErrorHandler> wanted{nullptr};  // the handler the program's libraries asked for
std::atomic<Display*> gdk_display{nullptr};
XID own_base = 0, own_mask = 0;  // the resource ids GDK's connection creates

int render_bad_picture = -1;  // the render extension's "no such picture" error, when it has one

int on_x_error(Display* display, XErrorEvent* error) {
    const int code = error->error_code;
    const bool gone = code == BadWindow || code == BadDrawable || code == BadPixmap || code == BadGC ||
                      code == render_bad_picture;
    if (gone && display == gdk_display.load() && (error->resourceid & ~own_mask) == own_base) return 0;
    XErrorHandler handler = wanted.load();
    return handler ? handler(display, error) : 0;
}

SetHandler real_set_handler() {
    static SetHandler real = reinterpret_cast<SetHandler>(dlsym(RTLD_NEXT, "XSetErrorHandler"));
    return real;
}

}  // namespace

extern "C" XErrorHandler XSetErrorHandler(XErrorHandler handler) {
    SetHandler real = real_set_handler();
    if (!real) return nullptr;
    if (!gdk_display.load()) return real(handler);  // the filter is not on yet
    XErrorHandler previous = wanted.exchange(handler);
    real(&on_x_error);
    return previous;
}

namespace zephlin::platform::linux_gtk {

void install_x_error_filter() {
    if (gdk_display.load()) return;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    Display* x = gdk_x11_display_get_xdisplay(display);
    own_base = reinterpret_cast<_XDisplay*>(x)->resource_base;
    own_mask = reinterpret_cast<_XDisplay*>(x)->resource_mask;
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(x, "RENDER", &opcode, &event, &error)) render_bad_picture = error + 1;
    SetHandler real = real_set_handler();
    if (!real) return;
    wanted.store(real(&on_x_error));
    gdk_display.store(x);
}

}  // namespace zephlin::platform::linux_gtk
