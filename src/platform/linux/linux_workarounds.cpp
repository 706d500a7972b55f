// Environment settings for GTK and the web engine on this machine. Each is applied only when
// the user has not set the variable. What was applied is noted for the update log, which gets
// a line only when that differs from what the last start applied (base/start_notes.h).

#include <X11/Xlib.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/start_notes.h"
#include "platform/linux/linux_platform.h"

namespace zephlin::platform::linux_gtk {

namespace {

void set_default(const char* name, const char* value, const char* why, std::vector<std::string>& applied) {
    if (std::getenv(name)) return;
    setenv(name, value, 0);
    applied.push_back(std::string("webview: set ") + name + "=" + value + " (" + why + ")");
}

// An X server without DRI3 (Xvfb, some remote sessions) renders with software only.
// Whether this process turned the GL driver's shader cache off for itself (see below).
bool shader_cache_off_here = false;

bool x_server_lacks_dri3(Display* x) {
    int opcode, event, error;
    return x && !XQueryExtension(x, "DRI3", &opcode, &event, &error);
}

}  // namespace

void apply_environment_workarounds(Display* x) {
    // Read here, on the main thread, before GTK starts changing the environment.
    StartNotes& notes = start_notes();
    std::vector<std::string> applied;
    // Global input and window placement need X11; GTK must not pick Wayland. Quietly: it is
    // the program's normal mode, not a work-around. Remove when a Wayland layer exists.
    if (!std::getenv("GDK_BACKEND")) setenv("GDK_BACKEND", "x11", 0);
    // The password-field watcher owns this process's connection to the accessibility bus
    // (libatspi keeps one per process); GTK's own bridge would share it from another thread.
    set_default("NO_AT_BRIDGE", "1", "the password-field watcher uses the accessibility bus", applied);
    // The pages' scripts are small and run a few times a frame: in the interpreter they cost
    // next to nothing, while the script compilers' code, data and threads held about 13 MB of
    // the web process at rest. The web processes inherit the setting.
    set_default("JSC_useJIT", "0", "the pages' scripts run in the interpreter", applied);
    // The pages' script heaps are a few MB: the collector marks them alone, without a pool of
    // helper threads that woke about 90 times a second at rest and 300 while typing.
    set_default("JSC_numberOfGCMarkers", "1", "the pages' script heaps are small", applied);
    // The GL driver writes its shader cache from a thread at the lowest priority. A process is
    // gone only once every thread has run its end, and on cores kept busy by other work that
    // thread waited up to 1.3 s for its turn after the program asked to end. This process only
    // opens the driver for the engine's checks when the first web view is built and compiles
    // no shader worth keeping; the web processes draw and keep their cache: the setting is
    // taken back before they start (`keep_shader_cache_for_web_processes`).
    if (!std::getenv("MESA_SHADER_CACHE_DISABLE")) {
        set_default("MESA_SHADER_CACHE_DISABLE", "true", "this process compiles no shader worth keeping", applied);
        shader_cache_off_here = true;
    }
    if (x_server_lacks_dri3(x)) {
        // Without GPU buffers the engine's non-composited path hands each frame over as an
        // update that the view blends over its stored image, so on a transparent window what
        // turned transparent (a risen pop-up, a moved ear) stays behind as a trail. The
        // compositor clears each frame; here it renders on the CPU into shared memory. Skia
        // paints on the web process's own thread and the software GL driver rasterises on the
        // calling thread: the frames are small, and worker threads only added wake-ups.
        set_default("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", "no DRI3 on this X server", applied);
        set_default("WEBKIT_SKIA_CPU_PAINTING_THREADS", "0", "no DRI3 on this X server", applied);
        set_default("LP_NUM_THREADS", "0", "no DRI3 on this X server", applied);
        // Every frame composited on the CPU allocates and frees its paint and upload buffers;
        // the engine's own allocator hands the freed pages back from a scavenger thread (about
        // 270 wake-ups a second), and every hand-back flushes the other CPUs' address caches.
        // The C library's allocator keeps them: a frame costs about a quarter less CPU in the
        // web process, which holds 5-20 MB more. The web processes started from here take it;
        // this process chose its allocator before main. Our pages are the only content the
        // engine loads, so its hardened allocator's isolation buys nothing here.
        set_default("Malloc", "1", "no DRI3 on this X server", applied);
        // This process keeps the engine's allocator; its scavenger thread woke about 280 times a
        // second for the frames passing through. Without it the freed pages stay for reuse
        // (this process's memory measured the same over minutes of typing). The switch is the
        // engine's exported one; an engine without it leaves the scavenger running.
        using DisableScavenger = void (*)();
        if (auto disable = reinterpret_cast<DisableScavenger>(dlsym(RTLD_DEFAULT, "_ZN3WTF20fastDisableScavengerEv"))) {
            // The switch returns only once the scavenger thread has ended, which waits for its
            // next round (about 100 ms at start, on the way to the shown window): a thread of
            // its own waits for it.
            try {
                std::thread(disable).detach();
            } catch (const std::system_error&) {
                disable();
            }
            applied.push_back("webview: the allocator's scavenger is turned off in this process (no DRI3 on this X server)");
        }
    }
    notes.note("webview", std::move(applied));
}

void keep_shader_cache_for_web_processes() {
    if (!shader_cache_off_here) return;
    shader_cache_off_here = false;
    // Replacing the value swaps one pointer of the environment, which other threads may read.
    setenv("MESA_SHADER_CACHE_DISABLE", "false", 1);
}

}  // namespace zephlin::platform::linux_gtk
