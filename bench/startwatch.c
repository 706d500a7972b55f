// Start-up of a program as the user sees it: starts the command and reports when its first
// top-level window became viewable and when that window first showed more than one colour.
//
//   startwatch [-t MS] [-o FILE] [-c CLASS] [-v] [-w] -- COMMAND [ARGS...]
//
//   -t MS    give up after MS milliseconds (default 20000)
//   -o FILE  the command's standard output and error go to FILE (default: inherited)
//   -c CLASS the window is the one whose WM_CLASS name is CLASS (for programs that set no pid)
//   -v       also print every step with its time on standard error
//   -w       first wait until the window manager manages windows (one that has just started)
//
// Prints the command's pid on the first line at once, then "SHOWN_MS PAINTED_MS" ("-" for a
// step not reached in time) and exits; the command runs on. Times count from just before the
// fork. The first window is the first top-level window of the display that becomes viewable and
// carries the command's pid (_NET_WM_PID) or, with -c, the given class name; the window
// manager's frames carry neither.
// Xvfb has no vertical blank, so a poll of the window's pixels every 5 ms is exact enough.
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double start_ms;
static int verbose;

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void note(const char* what, unsigned long window) {
    if (verbose) fprintf(stderr, "%8.1f ms  %s 0x%lx\n", now_ms() - start_ms, what, window);
}

static int ignore_errors(Display* d, XErrorEvent* e) {
    (void)d; (void)e;
    return 0;  // windows come and go while we look at them
}

static long window_pid(Display* d, Window w) {
    Atom type; int format; unsigned long n, after; unsigned char* data = NULL; long pid = -1;
    Atom atom = XInternAtom(d, "_NET_WM_PID", False);
    if (XGetWindowProperty(d, w, atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
        data && n == 1 && format == 32)
        pid = (long)*(unsigned long*)data;
    if (data) XFree(data);
    return pid;
}

static int has_class(Display* d, Window w, const char* name) {
    XClassHint hint = {0};
    if (!name || !XGetClassHint(d, w, &hint)) return 0;
    int same = hint.res_name && strcmp(hint.res_name, name) == 0;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return same;
}

static int viewable(Display* d, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// More than one pixel value in the window: something was drawn.
static int painted(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.width < 1 || a.height < 1) return 0;
    XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return 0;
    unsigned long first = XGetPixel(img, 0, 0);
    int differs = 0;
    for (int y = 0; y < a.height && !differs; y += 2)
        for (int x = 0; x < a.width; x += 2)
            if (XGetPixel(img, x, y) != first) { differs = 1; break; }
    XDestroyImage(img);
    return differs;
}

// A window manager that has just started may take a second or more before it manages windows;
// a start measured then times the window manager. Waits until it has reparented a test window.
static int window_manager_ready(Display* d, Window root, long limit) {
    XSetWindowAttributes attrs = {0};
    attrs.event_mask = StructureNotifyMask;
    Window probe = XCreateWindow(d, root, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent, CWEventMask, &attrs);
    XMapWindow(d, probe);
    XFlush(d);
    double until = now_ms() + limit;
    int reparented = 0;
    while (!reparented && now_ms() < until) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ReparentNotify && e.xreparent.window == probe && e.xreparent.parent != root) reparented = 1;
        }
        struct pollfd pfd = {ConnectionNumber(d), POLLIN, 0};
        if (!reparented) poll(&pfd, 1, 10);
    }
    XDestroyWindow(d, probe);
    XSync(d, False);
    return reparented;
}

int main(int argc, char** argv) {
    long limit = 20000;
    const char* out = NULL;
    const char* cls = NULL;
    int wait_for_wm = 0;
    int opt;
    while ((opt = getopt(argc, argv, "t:o:c:vw")) != -1) {
        if (opt == 't') limit = atol(optarg);
        else if (opt == 'w') wait_for_wm = 1;
        else if (opt == 'c') cls = optarg;
        else if (opt == 'o') out = optarg;
        else if (opt == 'v') verbose = 1;
        else return 2;
    }
    if (optind >= argc) { fprintf(stderr, "usage: startwatch [-t MS] [-o FILE] [-c CLASS] [-v] [-w] -- COMMAND [ARGS...]\n"); return 2; }

    Display* d = XOpenDisplay(NULL);
    if (!d) { fprintf(stderr, "startwatch: no display\n"); return 1; }
    XSetErrorHandler(ignore_errors);
    Window root = DefaultRootWindow(d);
    if (wait_for_wm && !window_manager_ready(d, root, limit)) {
        fprintf(stderr, "startwatch: no window manager took a test window\n");
        return 1;
    }
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);
    signal(SIGCHLD, SIG_IGN);  // the command is not ours to reap

    start_ms = now_ms();
    if (verbose) {
        // The wall-clock start, to line these steps up with the program's own time stamps.
        struct timespec wall;
        clock_gettime(CLOCK_REALTIME, &wall);
        fprintf(stderr, "epoch %.1f\n", wall.tv_sec * 1e3 + wall.tv_nsec / 1e6);
    }
    pid_t pid = fork();
    if (pid < 0) { perror("fork"); return 1; }
    if (pid == 0) {
        close(ConnectionNumber(d));
        signal(SIGCHLD, SIG_DFL);
        if (out) {
            int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0) { dup2(fd, 1); dup2(fd, 2); }
        }
        execvp(argv[optind], argv + optind);
        _exit(127);
    }
    printf("%d\n", (int)pid);
    fflush(stdout);

    Window candidates[256]; int ncandidates = 0;
    Window shown_window = 0;
    double shown = -1, drawn = -1;
    while (drawn < 0 && now_ms() - start_ms < limit) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            // Top-level windows are created as children of the root; select their own map events.
            if (e.type == CreateNotify && e.xcreatewindow.parent == root && !e.xcreatewindow.override_redirect &&
                ncandidates < 256) {
                candidates[ncandidates++] = e.xcreatewindow.window;
                XSelectInput(d, e.xcreatewindow.window, StructureNotifyMask | PropertyChangeMask);
                note("created", e.xcreatewindow.window);
            } else if (e.type == MapNotify) {
                note("mapped", e.xmap.window);
            }
        }
        if (!shown_window) {
            for (int i = 0; i < ncandidates; ++i) {
                if ((window_pid(d, candidates[i]) == pid || has_class(d, candidates[i], cls)) &&
                    viewable(d, candidates[i])) {
                    shown_window = candidates[i];
                    shown = now_ms() - start_ms;
                    note("viewable", shown_window);
                    break;
                }
            }
        }
        if (shown_window && painted(d, shown_window)) {
            drawn = now_ms() - start_ms;
            note("painted", shown_window);
            break;
        }
        struct pollfd pfd = {ConnectionNumber(d), POLLIN, 0};
        poll(&pfd, 1, 5);
    }
    if (shown < 0) printf("- -\n");
    else if (drawn < 0) printf("%.0f -\n", shown);
    else printf("%.0f %.0f\n", shown, drawn);
    return 0;
}
