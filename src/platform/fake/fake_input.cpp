#include "platform/fake/fake_input.h"

namespace zephlin::platform {

// Events pushed by the test, handed out while selected; never waits.
class FakeRawInput : public RawInputSource {
public:
    explicit FakeRawInput(FakeInput& input) : input_(input) {}
    std::expected<void, std::string> select(bool on) override {
        std::lock_guard lock(input_.mutex_);
        ++input_.select_calls_;
        if (on && input_.select_error_) return std::unexpected(*input_.select_error_);
        input_.selected_ = on;
        return {};
    }
    void discard_pending() override {
        std::lock_guard lock(input_.mutex_);
        input_.events_.clear();
    }
    std::expected<void, std::string> watch_motion(bool on) override {
        std::lock_guard lock(input_.mutex_);
        input_.motion_ = on;
        return {};
    }
    std::expected<std::optional<RawEvent>, std::string> next(std::chrono::milliseconds timeout) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(input_.mutex_);
            hook = input_.on_next_;
            input_.timeouts_.push_back(timeout);
        }
        if (hook) hook();
        std::lock_guard lock(input_.mutex_);
        if (input_.events_.empty()) return std::optional<RawEvent>();
        RawEvent event = input_.events_.front();
        input_.events_.pop_front();
        if (event.kind == RawEvent::Kind::motion && !(input_.selected_ && input_.motion_)) return std::optional<RawEvent>();
        return std::optional<RawEvent>(event);
    }

private:
    FakeInput& input_;
};

bool FakeInput::motion_watched() const {
    std::lock_guard lock(mutex_);
    return motion_;
}
std::vector<std::chrono::milliseconds> FakeInput::next_timeouts() const {
    std::lock_guard lock(mutex_);
    return timeouts_;
}
void FakeInput::push(RawEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
}
void FakeInput::set_open_error(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    open_error_ = std::move(error);
}
void FakeInput::set_select_error(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    select_error_ = std::move(error);
}
void FakeInput::set_focus(Focus focus) {
    std::lock_guard lock(mutex_);
    focus_ = focus;
}
void FakeInput::set_layout(uint32_t layout) {
    std::lock_guard lock(mutex_);
    layout_ = layout;
}
void FakeInput::set_key_text(uint32_t keycode, uint32_t layout, std::string text) {
    std::lock_guard lock(mutex_);
    texts_[{keycode, layout}] = std::move(text);
}
void FakeInput::set_password_snapshot(std::optional<PasswordSnapshot> snapshot) {
    std::lock_guard lock(mutex_);
    snapshot_ = snapshot;
}
void FakeInput::set_key_looks(bool on) {
    std::lock_guard lock(mutex_);
    key_looks_ = on;
}
uint64_t FakeInput::last_key_ticket() const {
    std::lock_guard lock(mutex_);
    return key_tickets_;
}
std::vector<uint64_t> FakeInput::focus_move_tickets() const {
    std::lock_guard lock(mutex_);
    return focus_moves_;
}
void FakeInput::set_foreground_window(std::optional<ForegroundWindow> window) {
    std::lock_guard lock(mutex_);
    foreground_ = window;
}
void FakeInput::set_window_rect(WindowId window, std::optional<Rect> rect) {
    std::lock_guard lock(mutex_);
    if (rect) rects_[window] = *rect;
    else rects_.erase(window);
}
void FakeInput::set_idle_time(std::optional<std::chrono::milliseconds> idle) {
    std::lock_guard lock(mutex_);
    idle_ = idle;
}
void FakeInput::set_process_names(std::expected<std::vector<std::string>, std::string> names) {
    std::lock_guard lock(mutex_);
    processes_ = std::move(names);
}
void FakeInput::on_next(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    on_next_ = std::move(hook);
}
bool FakeInput::selected() const {
    std::lock_guard lock(mutex_);
    return selected_;
}
int FakeInput::select_calls() const {
    std::lock_guard lock(mutex_);
    return select_calls_;
}

std::expected<std::unique_ptr<RawInputSource>, std::string> FakeInput::open_raw_input() {
    std::lock_guard lock(mutex_);
    if (open_error_) return std::unexpected(*open_error_);
    return std::make_unique<FakeRawInput>(*this);
}
Focus FakeInput::foreground_focus() {
    std::lock_guard lock(mutex_);
    return focus_;
}
uint32_t FakeInput::keyboard_layout() {
    std::lock_guard lock(mutex_);
    return layout_;
}
std::optional<std::string> FakeInput::key_text(uint32_t keycode, uint32_t layout) {
    std::lock_guard lock(mutex_);
    auto it = texts_.find({keycode, layout});
    if (it == texts_.end()) return std::nullopt;
    return it->second;
}
std::optional<PasswordSnapshot> FakeInput::password_snapshot() {
    std::lock_guard lock(mutex_);
    return snapshot_;
}
void FakeInput::note_press(std::chrono::steady_clock::time_point at, std::optional<Point> point) {
    std::lock_guard lock(mutex_);
    presses_.emplace_back(at, point);
}
uint64_t FakeInput::note_key(bool moves_focus) {
    std::lock_guard lock(mutex_);
    if (key_looks_ && moves_focus) focus_moves_.push_back(key_tickets_ + 1);
    return key_looks_ ? ++key_tickets_ : 0;
}
std::vector<std::pair<std::chrono::steady_clock::time_point, std::optional<Point>>> FakeInput::noted_presses() const {
    std::lock_guard lock(mutex_);
    return presses_;
}
std::optional<ForegroundWindow> FakeInput::foreground_window() {
    std::lock_guard lock(mutex_);
    return foreground_;
}
std::optional<Rect> FakeInput::window_rect(WindowId window) {
    std::lock_guard lock(mutex_);
    auto it = rects_.find(window);
    if (it == rects_.end()) return std::nullopt;
    return it->second;
}
std::optional<std::chrono::milliseconds> FakeInput::idle_time() {
    std::lock_guard lock(mutex_);
    return idle_;
}
std::expected<std::vector<std::string>, std::string> FakeInput::process_names() {
    std::lock_guard lock(mutex_);
    return processes_;
}

}  // namespace zephlin::platform
