// Key press at the X server -> "key" event emitted by the cat's main loop, through the real
// path: XTest press, XInput2 raw event on the raw input thread, the bounded channel, the
// main loop's privacy decision, key name (xkbcommon) and emission. Also the CPU time of the
// main loop and raw input threads while nothing happens. Needs an X server ($DISPLAY);
// bench/key_latency.sh starts a private Xvfb.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "app/app_handle.h"
#include "app/settings.h"
#include "input/input_loop.h"
#include "input/raw_input.h"
#include "platform/linux/linux_input.h"
#include "platform/linux/linux_platform.h"
#include "rewards/activity.h"

using namespace zephlin;
using SteadyClock = std::chrono::steady_clock;

namespace {

class TimingApp : public AppHandle {
public:
    std::shared_ptr<AppState> state;
    std::mutex mutex;
    std::condition_variable emitted;
    std::deque<SteadyClock::time_point> keys;

    std::shared_ptr<AppState> managed_state() override { return state; }
    bool emit(std::string_view event, std::string_view) override {
        if (event != "key") return true;
        auto now = SteadyClock::now();
        {
            std::lock_guard lock(mutex);
            keys.push_back(now);
        }
        emitted.notify_one();
        return true;
    }
    bool emit_to(std::string_view, std::string_view, std::string_view) override { return true; }
    bool main_window_exists() override { return true; }
    void show_main_window() override {}
    void hide_main_window() override {}
    bool foreground_covers_main_monitor() override { return false; }
    void set_obs_input_gate(bool) override {}
    void refresh_music_beat_state() override {}
    void interrupt_handover_stage() override {}
    void close_hide_windows() override {}
    void notify_cat_fish_loop() override {}
    void send_hide_seek(HideSeekSignal) override {}
    void rebuild_tray_menu(const Settings&) override {}
};

class StillWindow : public CatWindowView {
public:
    std::optional<platform::Point> outer_position() override { return platform::Point{1500, 600}; }
    std::optional<double> scale_factor() override { return 1.0; }
    std::optional<uint64_t> native_handle() override { return std::nullopt; }
    bool move_dragging() override { return false; }
    void evaluate(const std::string&) override {}
};

double thread_cpu_seconds(pthread_t thread) {
    clockid_t id;
    timespec ts{};
    if (pthread_getcpuclockid(thread, &id) != 0 || clock_gettime(id, &ts) != 0) return 0;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    int idle_seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    platform::linux_x11::LinuxInput input;
    platform::linux_gtk::LinuxDisplays displays;
    Settings settings = default_settings();
    auto state = std::make_shared<AppState>("/nonexistent/settings.json", "/nonexistent/activity.json",
                                            "https://example.invalid", std::nullopt, settings);
    *state->activity_totals.lock() = std::make_shared<Totals>();
    TimingApp app;
    app.state = state;
    auto channel = std::make_shared<InputChannel>(kInputChannelCapacity);

    std::thread raw([&] {
        run_raw_input_thread({*state, channel, &input, displays, system_clock(), nullptr});
    });
    std::thread loop([&] {
        InputLoopDeps deps{.app = app,
                           .state = *state,
                           .channel = channel,
                           .window = std::make_shared<StillWindow>(),
                           .input = &input,
                           .displays = displays,
                           .clock = system_clock(),
                           .post_fullscreen_change = [] {},
                           .save_settings = [](const Settings&) { return true; }};
        run_cat_main_loop(std::move(deps));
    });

    KeyCode key = XKeysymToKeycode(x, XStringToKeysym("a"));
    auto press = [&](bool down) {
        XTestFakeKeyEvent(x, key, down, CurrentTime);
        XFlush(x);
    };
    // Warm-up: registration and the privacy guard's first decision.
    for (int i = 0; i < 50; ++i) {
        press(true);
        press(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    {
        std::lock_guard lock(app.mutex);
        app.keys.clear();
    }

    std::vector<double> ms;
    int lost = 0;
    for (int i = 0; i < count; ++i) {
        auto t0 = SteadyClock::now();
        press(true);
        std::unique_lock lock(app.mutex);
        if (app.emitted.wait_for(lock, std::chrono::seconds(1), [&] { return !app.keys.empty(); })) {
            ms.push_back(std::chrono::duration<double, std::milli>(app.keys.front() - t0).count());
            app.keys.pop_front();
        } else {
            ++lost;
        }
        lock.unlock();
        press(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + i % 7));  // an uneven typing rhythm
    }

    std::this_thread::sleep_for(std::chrono::seconds(3));  // past the 2 s of "active" rhythm
    double loop0 = thread_cpu_seconds(loop.native_handle()), raw0 = thread_cpu_seconds(raw.native_handle());
    auto w0 = SteadyClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    double wall = std::chrono::duration<double>(SteadyClock::now() - w0).count();
    double loop_cpu = (thread_cpu_seconds(loop.native_handle()) - loop0) / wall * 100;
    double raw_cpu = (thread_cpu_seconds(raw.native_handle()) - raw0) / wall * 100;

    if (ms.empty()) {
        std::printf("no key events arrived (%d lost)\n", lost);
    } else {
        std::printf("key press -> \"key\" emitted over %zu keys (%d lost): p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                    ms.size(), lost, percentile(ms, 0.5), percentile(ms, 0.99), *std::max_element(ms.begin(), ms.end()));
    }
    std::printf("idle over %.0f s: main loop %.3f%% of a core, raw input thread %.3f%%\n", wall, loop_cpu, raw_cpu);

    state->shutting_down.store(true);
    press(true);
    press(false);
    loop.join();
    raw.join();
    XCloseDisplay(x);
    return ms.empty() ? 1 : 0;
}
