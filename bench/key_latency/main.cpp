// Key press at the X server -> "key" event emitted by the cat's main loop, through the real
// path: XTest press, XInput2 raw event on the raw input thread, the bounded channel, the
// main loop's privacy decision, key name (xkbcommon) and emission (the OBS overlay's entry is
// queued under the same lock, just before). Also the CPU time of the main loop and raw input
// threads while nothing happens. Needs an X server ($DISPLAY); bench/key_latency.sh starts a
// private Xvfb (and with --accessible a GTK window on an accessibility bus).
//
//   zephlin_key_latency [keys] [idle seconds]
//       keys 3-9 ms apart, the password guard as the settings have it (on)
//   zephlin_key_latency --compare [--gap MS] [--block N] [--trace] [keys] [idle seconds]
//       blocks of N keys (default 23) with the guard on, then off, and so on, a key every
//       MS ms (default 50): p50/p99 for each; --trace also splits each key's time into its
//       stages (the raw input thread's read, the focus it waits for, the look, the loop's turn)

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_handle.h"
#include "app/settings.h"
#include "input/input_loop.h"
#include "input/input_wake.h"
#include "input/raw_input.h"
#include "platform/linux/linux_input.h"
#include "platform/linux/linux_platform.h"
#include "rewards/activity.h"

using namespace zephlin;
using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

namespace {

class TimingApp : public AppHandle {
public:
    std::shared_ptr<AppState> state;
    std::mutex mutex;
    std::condition_variable emitted;
    std::deque<TimePoint> keys;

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

// When each stage of one key press ended; the epoch when it did not happen.
struct Stages {
    TimePoint pressed;       // XTest press sent
    TimePoint at;            // the X server's time of the press, on this clock
    TimePoint read;          // the raw input thread had the raw event
    TimePoint settled;       // ... and the focus it waits for
    TimePoint noted;         // ... and asked for a look (ticket)
    TimePoint looked;        // the first look covering the key had ended
    TimePoint emitted;       // "key" emitted
    uint64_t ticket = 0;
};

// The real input system, with the stages of the key in flight written down on the way.
class TracingInput : public platform::InputSystem {
public:
    explicit TracingInput(platform::InputSystem& inner) : inner_(inner) {}

    std::mutex mutex;
    Stages* current = nullptr;  // the key in flight

    class Source : public platform::RawInputSource {
    public:
        Source(TracingInput& owner, std::unique_ptr<platform::RawInputSource> inner)
            : owner_(owner), inner_(std::move(inner)) {}
        std::expected<void, std::string> select(bool on) override { return inner_->select(on); }
        void discard_pending() override { inner_->discard_pending(); }
        std::expected<std::optional<platform::RawEvent>, std::string> next(std::chrono::milliseconds timeout) override {
            auto next = inner_->next(timeout);
            if (next && *next && (*next)->kind == platform::RawEvent::Kind::key && (*next)->down) {
                std::lock_guard lock(owner_.mutex);
                if (owner_.current && owner_.current->read == TimePoint{}) {
                    owner_.current->read = SteadyClock::now();
                    owner_.current->at = (*next)->at.value_or(TimePoint{});
                }
            }
            return next;
        }
        void wake() override { inner_->wake(); }
        std::expected<void, std::string> watch_motion(bool on) override { return inner_->watch_motion(on); }

    private:
        TracingInput& owner_;
        std::unique_ptr<platform::RawInputSource> inner_;
    };

    std::expected<std::unique_ptr<platform::RawInputSource>, std::string> open_raw_input() override {
        auto opened = inner_.open_raw_input();
        if (!opened) return std::unexpected(opened.error());
        return std::make_unique<Source>(*this, std::move(*opened));
    }
    platform::Focus foreground_focus() override { return inner_.foreground_focus(); }
    platform::Focus settled_foreground_focus() override {
        auto focus = inner_.settled_foreground_focus();
        std::lock_guard lock(mutex);
        if (current && current->settled == TimePoint{}) current->settled = SteadyClock::now();
        return focus;
    }
    uint32_t keyboard_layout() override { return inner_.keyboard_layout(); }
    std::optional<std::string> key_text(uint32_t keycode, uint32_t layout) override {
        return inner_.key_text(keycode, layout);
    }
    uint64_t note_key(bool moves_focus) override {
        uint64_t ticket = inner_.note_key(moves_focus);
        std::lock_guard lock(mutex);
        if (current && current->noted == TimePoint{}) {
            current->noted = SteadyClock::now();
            current->ticket = ticket;
        }
        return ticket;
    }
    void on_key_look(std::function<void()> ended) override {
        if (!ended) return inner_.on_key_look({});
        inner_.on_key_look([this, ended = std::move(ended)] {
            auto now = SteadyClock::now();
            auto snapshot = inner_.password_snapshot();
            {
                std::lock_guard lock(mutex);
                if (current && current->ticket != 0 && current->looked == TimePoint{} && snapshot &&
                    snapshot->key_check && snapshot->key_check->covers >= current->ticket)
                    current->looked = now;
            }
            ended();
        });
    }
    std::optional<platform::PasswordSnapshot> password_snapshot() override { return inner_.password_snapshot(); }
    void note_press(TimePoint at, std::optional<platform::Point> point) override { inner_.note_press(at, point); }
    std::optional<platform::ForegroundWindow> foreground_window() override { return inner_.foreground_window(); }
    std::optional<platform::Rect> window_rect(platform::WindowId window) override { return inner_.window_rect(window); }
    std::optional<std::chrono::milliseconds> idle_time() override { return inner_.idle_time(); }
    std::expected<std::vector<std::string>, std::string> process_names() override { return inner_.process_names(); }

private:
    platform::InputSystem& inner_;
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

double ms_between(TimePoint a, TimePoint b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

struct Series {
    std::vector<double> total;
    int lost = 0;
    std::map<std::string, std::vector<double>> stages;
};

void print_series(const char* label, const Series& s) {
    if (s.total.empty()) {
        std::printf("%s: no key events arrived (%d lost)\n", label, s.lost);
        return;
    }
    std::printf("%s: key press -> \"key\" emitted over %zu keys (%d lost): p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                label, s.total.size(), s.lost, percentile(s.total, 0.5), percentile(s.total, 0.99),
                *std::max_element(s.total.begin(), s.total.end()));
    for (const auto& [name, v] : s.stages) {
        if (v.empty()) continue;
        std::printf("    %-34s p50 %8.2f  p90 %8.2f  p99 %8.2f  max %8.2f ms (%zu)\n", name.c_str(), percentile(v, 0.5),
                    percentile(v, 0.9), percentile(v, 0.99), *std::max_element(v.begin(), v.end()), v.size());
    }
}

// Each stage from the end of the one before it that happened.
void add_stages(Series& s, const Stages& k) {
    auto add = [&](const char* name, TimePoint from, TimePoint to) {
        if (from != TimePoint{} && to != TimePoint{}) s.stages[name].push_back(ms_between(from, to));
    };
    add("1 XTest press -> X server time", k.pressed, k.at);
    add("2 X server time -> raw thread read", k.at != TimePoint{} ? k.at : k.pressed, k.read);
    add("3 read -> settled focus", k.read, k.settled);
    add("4 settled focus -> look asked", k.settled, k.noted);
    add("5 look asked -> look ended", k.noted, k.looked);
    add("6 look ended -> emitted", k.looked, k.emitted);
    if (k.looked == TimePoint{}) add("6' look asked/settled -> emitted", k.noted != TimePoint{} ? k.noted : k.settled, k.emitted);
}

}  // namespace

int main(int argc, char** argv) {
    bool compare = false;
    bool trace = false;
    int gap_ms = 0;
    int block = 23;
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--compare") compare = true;
        else if (arg == "--trace") trace = true;
        else if (arg == "--gap" && i + 1 < argc) gap_ms = std::atoi(argv[++i]);
        else if (arg == "--block" && i + 1 < argc) block = std::max(1, std::atoi(argv[++i]));
        else numbers.push_back(std::atoi(argv[i]));
    }
    if (compare && gap_ms == 0) gap_ms = 50;
    int count = numbers.size() > 0 ? numbers[0] : 2000;
    int idle_seconds = numbers.size() > 1 ? numbers[1] : 10;
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    platform::linux_x11::LinuxInput linux_input;
    TracingInput input(linux_input);
    platform::linux_gtk::LinuxDisplays displays;
    Settings settings = default_settings();
    auto state = std::make_shared<AppState>("/nonexistent/settings.json", "/nonexistent/activity.json",
                                            "https://example.invalid", std::nullopt, settings);
    *state->activity_totals.lock() = std::make_shared<Totals>();
    TimingApp app;
    app.state = state;
    auto channel = std::make_shared<InputChannel>(kInputChannelCapacity);
    InputWake& wake = state->input_wake;  // as the program wires the two threads

    std::thread raw([&] {
        run_raw_input_thread({*state, channel, &input, displays, system_clock(), nullptr, &wake});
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
                           .save_settings = [](const Settings&) { return true; },
                           .wake = &wake};
        run_cat_main_loop(std::move(deps));
    });
    auto set_guard = [&](bool on) { state->shared_settings->write()->password_privacy = on; };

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

    Series on, off;
    bool guard = true;
    for (int i = 0; i < count; ++i) {
        if (compare && i % block == 0) {
            guard = (i / block) % 2 == 0;
            set_guard(guard);
            // The first key after a switch is not typical: let a pass see the new setting.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        Series& series = guard ? on : off;
        Stages stages;
        {
            std::lock_guard lock(input.mutex);
            input.current = &stages;
        }
        auto t0 = SteadyClock::now();
        stages.pressed = t0;
        press(true);
        bool arrived;
        {
            std::unique_lock lock(app.mutex);
            arrived = app.emitted.wait_for(lock, std::chrono::seconds(2), [&] { return !app.keys.empty(); });
            if (arrived) {
                stages.emitted = app.keys.front();
                app.keys.pop_front();
            }
        }
        {
            std::lock_guard lock(input.mutex);
            input.current = nullptr;
        }
        if (arrived) {
            series.total.push_back(ms_between(t0, stages.emitted));
            if (trace) add_stages(series, stages);
        } else {
            ++series.lost;
        }
        press(false);
        if (gap_ms > 0) std::this_thread::sleep_until(t0 + std::chrono::milliseconds(gap_ms));
        else std::this_thread::sleep_for(std::chrono::milliseconds(3 + i % 7));  // an uneven typing rhythm
    }
    set_guard(true);

    std::this_thread::sleep_for(std::chrono::seconds(3));  // past the 2 s of "active" rhythm
    double loop0 = thread_cpu_seconds(loop.native_handle()), raw0 = thread_cpu_seconds(raw.native_handle());
    auto w0 = SteadyClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    double wall = std::chrono::duration<double>(SteadyClock::now() - w0).count();
    double loop_cpu = (thread_cpu_seconds(loop.native_handle()) - loop0) / wall * 100;
    double raw_cpu = (thread_cpu_seconds(raw.native_handle()) - raw0) / wall * 100;

    if (compare) {
        print_series("guard on ", on);
        print_series("guard off", off);
    } else {
        print_series("guard on", on);
    }
    std::printf("idle over %.0f s: main loop %.3f%% of a core, raw input thread %.3f%%\n", wall, loop_cpu, raw_cpu);

    state->shutting_down.store(true);
    wake.changed();
    press(true);
    press(false);
    loop.join();
    raw.join();
    XCloseDisplay(x);
    return on.total.empty() ? 1 : 0;
}
