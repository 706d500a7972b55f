#include "platform/fake/fake_platform.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>

namespace zephlin::platform {

namespace {

int32_t round_to_i32(double v) {
    if (std::isnan(v)) return 0;
    double r = std::round(v);
    if (r < -2147483648.0) return INT32_MIN;
    if (r > 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(r);
}

}  // namespace

// ---- FakeWindow ----

FakeWindow::FakeWindow(FakePlatform& platform, WindowOptions options, WebWindowHandlers handlers)
    : platform_(platform), options_(std::move(options)), handlers_(std::move(handlers)), title_(options_.title) {
    state_.visible = options_.visible;
    state_.always_on_top = options_.always_on_top;
    state_.zoom = options_.zoom;
    state_.inner_size = {round_to_i32(options_.width), round_to_i32(options_.height)};
    state_.outer_size = state_.inner_size;
    if (options_.position) {
        state_.outer_position = {round_to_i32(options_.position->first), round_to_i32(options_.position->second)};
    }
}

FakeWindow::~FakeWindow() { platform_.forget(this); }

void FakeWindow::set_native_handle(uint64_t handle) {
    std::lock_guard lock(mutex_);
    state_.native_handle = handle;
}

void FakeWindow::emit(const WindowEvent& event) {
    if (handlers_.on_event) handlers_.on_event(event);
}

void FakeWindow::show() { std::lock_guard lock(mutex_); state_.visible = true; }
void FakeWindow::hide() { std::lock_guard lock(mutex_); state_.visible = false; }

void FakeWindow::close() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        state_.exists = false;
        state_.visible = false;
    }
    platform_.forget(this);
    emit({.kind = WindowEventKind::Destroyed});
}

void FakeWindow::set_inner_size(double width, double height) {
    Size size;
    {
        std::lock_guard lock(mutex_);
        size = {round_to_i32(width * state_.scale), round_to_i32(height * state_.scale)};
        if (size == state_.inner_size) return;
        state_.inner_size = size;
        state_.outer_size = size;
    }
    emit({.kind = WindowEventKind::Resized, .size = size});
}

void FakeWindow::set_outer_position(double x, double y) {
    Point point;
    {
        std::lock_guard lock(mutex_);
        point = {round_to_i32(x * state_.scale), round_to_i32(y * state_.scale)};
        if (point == state_.outer_position) return;
        state_.outer_position = point;
    }
    emit({.kind = WindowEventKind::Moved, .position = point});
}

void FakeWindow::set_outer_rect(Rect r) {
    bool moved, resized;
    {
        std::lock_guard lock(mutex_);
        Point point{r.left, r.top};
        Size size{r.width(), r.height()};
        moved = point != state_.outer_position;
        resized = size != state_.outer_size;
        state_.outer_position = point;
        state_.outer_size = size;
        state_.inner_size = size;
    }
    if (moved) emit({.kind = WindowEventKind::Moved, .position = {r.left, r.top}});
    if (resized) emit({.kind = WindowEventKind::Resized, .size = {r.width(), r.height()}});
}

void FakeWindow::set_always_on_top(bool on) { std::lock_guard lock(mutex_); state_.always_on_top = on; }
void FakeWindow::set_ignore_cursor_events(bool ignore) { std::lock_guard lock(mutex_); state_.ignores_cursor = ignore; }
void FakeWindow::set_zoom(double zoom) { std::lock_guard lock(mutex_); state_.zoom = zoom; }
void FakeWindow::set_title(const std::string& title) { title_ = title; }
void FakeWindow::focus() { ++focus_count_; }

void FakeWindow::begin_move_drag() {
    std::lock_guard lock(mutex_);
    ++drag_count_;
    state_.move_dragging = true;
}

void FakeWindow::end_move_drag() { std::lock_guard lock(mutex_); state_.move_dragging = false; }

void FakeWindow::evaluate_script(const std::string& script) {
    std::lock_guard lock(mutex_);
    evaluated_.push_back(script);
}

WindowState FakeWindow::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::vector<std::string> FakeWindow::evaluated() const {
    std::lock_guard lock(mutex_);
    return evaluated_;
}

void FakeWindow::clear_evaluated() {
    std::lock_guard lock(mutex_);
    evaluated_.clear();
}

void FakeWindow::post_from_page(const std::string& body, const std::string& page_url) {
    if (handlers_.on_message) handlers_.on_message({body, page_url});
}

void FakeWindow::start_page_load() {
    if (handlers_.on_page_load_started) handlers_.on_page_load_started();
}

void FakeWindow::system_move(Point physical) {
    { std::lock_guard lock(mutex_); state_.outer_position = physical; }
    emit({.kind = WindowEventKind::Moved, .position = physical});
}

void FakeWindow::system_close_request() { emit({.kind = WindowEventKind::CloseRequested}); }

void FakeWindow::set_scale(double scale) {
    { std::lock_guard lock(mutex_); state_.scale = scale; }
    emit({.kind = WindowEventKind::ScaleChanged, .scale = scale});
}

FakeTray::~FakeTray() {
    if (platform_.tray_ == this) platform_.tray_ = nullptr;
}

// ---- FakeDisplays ----

FakeDisplays::FakeDisplays()
    : monitors_{Monitor{"fake-0", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true}}, cursor_(Point{960, 540}) {}

std::vector<Monitor> FakeDisplays::monitors() const { std::lock_guard lock(mutex_); return monitors_; }
std::optional<Point> FakeDisplays::cursor_position() const { std::lock_guard lock(mutex_); return cursor_; }
void FakeDisplays::set_monitors(std::vector<Monitor> monitors) { std::lock_guard lock(mutex_); monitors_ = std::move(monitors); }
void FakeDisplays::set_cursor(std::optional<Point> cursor) { std::lock_guard lock(mutex_); cursor_ = cursor; }

// ---- FakePlatform ----

namespace {

// Signals reach the loop through a pipe: the handler only writes one byte (async-signal-safe),
// a watcher thread turns it into an exit request.
int g_signal_pipe[2] = {-1, -1};
std::atomic<FakePlatform*> g_signal_platform{nullptr};

void on_exit_signal(int) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(g_signal_pipe[1], &byte, 1);
}

}  // namespace

FakePlatform::FakePlatform() : main_thread_(std::this_thread::get_id()) {}

FakePlatform::~FakePlatform() {
    FakePlatform* self = this;
    g_signal_platform.compare_exchange_strong(self, nullptr);
}

void FakePlatform::handle_exit_signals() {
    g_signal_platform = this;
    if (g_signal_pipe[0] >= 0) return;
    if (pipe2(g_signal_pipe, O_CLOEXEC) != 0) return;
    std::thread([] {
        char byte;
        while (read(g_signal_pipe[0], &byte, 1) == 1) {
            if (FakePlatform* platform = g_signal_platform.load()) {
                platform->post([platform] {
                    if (platform->exit_request_) platform->exit_request_();
                });
            }
        }
    }).detach();
    struct sigaction action {};
    action.sa_handler = on_exit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

std::string FakePlatform::post_message_function_js() const {
    // The fake runs no pages; tests post messages through FakeWindow::post_from_page.
    return "function(m){}";
}

void FakePlatform::set_scheme_handler(SchemeHandler handler) { scheme_ = std::move(handler); }

SchemeResponse FakePlatform::request(std::string_view path) const {
    if (!scheme_) return {500, "text/plain", "no scheme handler"};
    return scheme_(path);
}

std::expected<std::unique_ptr<WebWindow>, std::string> FakePlatform::create_window(
    const WindowOptions& options, WebWindowHandlers handlers) {
    std::lock_guard lock(mutex_);
    if (windows_.contains(options.label)) return std::unexpected("a window labelled " + options.label + " exists");
    auto window = std::make_unique<FakeWindow>(*this, options, std::move(handlers));
    windows_[options.label] = window.get();
    return window;
}

void FakePlatform::forget(FakeWindow* window) {
    std::lock_guard lock(mutex_);
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        if (it->second == window) { windows_.erase(it); return; }
    }
}

FakeWindow* FakePlatform::window(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

void FakePlatform::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    wake_.notify_one();
}

bool FakePlatform::on_main_thread() const {
    std::lock_guard lock(mutex_);
    return std::this_thread::get_id() == main_thread_;
}

size_t FakePlatform::run_pending() {
    {
        std::lock_guard lock(mutex_);
        main_thread_ = std::this_thread::get_id();
    }
    size_t count = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return count;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        fn();
        ++count;
    }
}

int FakePlatform::run(std::function<void()> started) {
    {
        std::lock_guard lock(mutex_);
        main_thread_ = std::this_thread::get_id();
        quit_code_.reset();
    }
    if (started) started();
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return quit_code_.has_value() || !queue_.empty(); });
            if (quit_code_) return *quit_code_;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        fn();
    }
}

void FakePlatform::quit(int code) {
    {
        std::lock_guard lock(mutex_);
        if (!quit_code_) quit_code_ = code;
    }
    wake_.notify_all();
}

std::optional<int> FakePlatform::quit_code() const {
    std::lock_guard lock(mutex_);
    return quit_code_;
}

std::expected<std::unique_ptr<TrayIcon>, std::string> FakePlatform::create_tray(
    const TrayOptions& options, std::function<void(const TrayEvent&)> on_event) {
    auto tray = std::make_unique<FakeTray>(*this, options, std::move(on_event));
    tray_ = tray.get();
    return tray;
}

void FakePlatform::popup_menu(WebWindow& window, const Menu& menu) {
    auto* fake = dynamic_cast<FakeWindow*>(&window);
    popups_.push_back({fake ? fake->options().label : std::string(), menu});
}

void FakePlatform::message_box(const std::string& caption, const std::string& body) {
    boxes_.push_back({caption, body});
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), body.c_str());
}

bool FakePlatform::open_url(const std::string& url) {
    std::lock_guard lock(mutex_);
    opened_urls_.push_back(url);
    return true;
}

std::vector<std::string> FakePlatform::opened_urls() const {
    std::lock_guard lock(mutex_);
    return opened_urls_;
}

}  // namespace zephlin::platform
