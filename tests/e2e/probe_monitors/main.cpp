// Defines RandR monitors on the X server for display tests, and keeps them: the server drops
// a client's monitors when its connection closes, so this stays connected, reading one command
// a line from stdin and answering "ok" or "error":
//   set NAME X Y WIDTH HEIGHT PRIMARY(0|1) OUTPUT|-   define or replace a monitor
//   del NAME                                           remove it
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

namespace {

int failures = 0;
int on_error(Display*, XErrorEvent*) {
    ++failures;
    return 0;
}

RROutput output_named(Display* x, const std::string& name) {
    RROutput found = None;
    if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x))) {
        for (int i = 0; i < res->noutput && !found; ++i) {
            if (XRROutputInfo* info = XRRGetOutputInfo(x, res, res->outputs[i])) {
                if (name == std::string(info->name, size_t(info->nameLen))) found = res->outputs[i];
                XRRFreeOutputInfo(info);
            }
        }
        XRRFreeScreenResources(res);
    }
    return found;
}

}  // namespace

int main() {
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        std::cerr << "no X display\n";
        return 1;
    }
    XSetErrorHandler(on_error);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string verb, name;
        in >> verb >> name;
        failures = 0;
        if (verb == "set") {
            int left = 0, top = 0, width = 0, height = 0, primary = 0;
            std::string output;
            in >> left >> top >> width >> height >> primary >> output;
            XRRMonitorInfo* m = XRRAllocateMonitor(x, output != "-" ? 1 : 0);
            m->name = XInternAtom(x, name.c_str(), False);
            m->x = left;
            m->y = top;
            m->width = width;
            m->height = height;
            m->mwidth = width * 254 / 960;  // 96 dpi in millimetres
            m->mheight = height * 254 / 960;
            m->primary = primary != 0;
            if (output != "-") m->outputs[0] = output_named(x, output);
            XRRSetMonitor(x, DefaultRootWindow(x), m);
            XFree(m);
        } else if (verb == "del") {
            XRRDeleteMonitor(x, DefaultRootWindow(x), XInternAtom(x, name.c_str(), False));
        } else {
            ++failures;
        }
        XSync(x, False);
        std::cout << (failures ? "error" : "ok") << std::endl;
    }
    XCloseDisplay(x);
    return 0;
}
