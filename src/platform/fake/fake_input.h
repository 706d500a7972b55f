#pragma once
// The scriptable input system: tests set every fact and push raw events.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/input.h"

namespace zephlin::platform {

class FakeInput : public InputSystem {
public:
    // Test side.
    void push(RawEvent event);
    void set_open_error(std::optional<std::string> error);
    void set_select_error(std::optional<std::string> error);
    void set_focus(Focus focus);
    void set_layout(uint32_t layout);
    // The text of a key code in a layout.
    void set_key_text(uint32_t keycode, uint32_t layout, std::string text);
    void set_password_snapshot(std::optional<PasswordSnapshot> snapshot);
    // Whether note_key hands out tickets (a watcher that looks for keys), and the last one.
    void set_key_looks(bool on);
    uint64_t last_key_ticket() const;
    // The tickets of the keys noted as moving the focus, in order.
    std::vector<uint64_t> focus_move_tickets() const;
    void set_foreground_window(std::optional<ForegroundWindow> window);
    void set_window_rect(WindowId window, std::optional<Rect> rect);
    void set_idle_time(std::optional<std::chrono::milliseconds> idle);
    void set_process_names(std::expected<std::vector<std::string>, std::string> names);
    // Called (outside the lock) at the start of every wait for a raw event.
    void on_next(std::function<void()> hook);
    bool selected() const;
    int select_calls() const;
    // Whether motion is being watched, and the timeouts next() was called with.
    bool motion_watched() const;
    std::vector<std::chrono::milliseconds> next_timeouts() const;
    // The presses note_press was told of, in order.
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::optional<Point>>> noted_presses() const;

    std::expected<std::unique_ptr<RawInputSource>, std::string> open_raw_input() override;
    Focus foreground_focus() override;
    uint32_t keyboard_layout() override;
    std::optional<std::string> key_text(uint32_t keycode, uint32_t layout) override;
    std::optional<PasswordSnapshot> password_snapshot() override;
    void note_press(std::chrono::steady_clock::time_point at, std::optional<Point> point) override;
    uint64_t note_key(bool moves_focus) override;
    std::optional<ForegroundWindow> foreground_window() override;
    std::optional<Rect> window_rect(WindowId window) override;
    std::optional<std::chrono::milliseconds> idle_time() override;
    std::expected<std::vector<std::string>, std::string> process_names() override;

private:
    friend class FakeRawInput;
    mutable std::mutex mutex_;
    std::deque<RawEvent> events_;
    std::optional<std::string> open_error_;
    std::optional<std::string> select_error_;
    bool selected_ = false;
    int select_calls_ = 0;
    bool motion_ = false;
    std::vector<std::chrono::milliseconds> timeouts_;
    std::function<void()> on_next_;
    Focus focus_;
    uint32_t layout_ = 1;
    std::map<std::pair<uint32_t, uint32_t>, std::string> texts_;
    std::optional<PasswordSnapshot> snapshot_;
    bool key_looks_ = false;
    uint64_t key_tickets_ = 0;
    std::vector<uint64_t> focus_moves_;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::optional<Point>>> presses_;
    std::optional<ForegroundWindow> foreground_;
    std::map<WindowId, Rect> rects_;
    std::optional<std::chrono::milliseconds> idle_{std::chrono::milliseconds(0)};
    std::expected<std::vector<std::string>, std::string> processes_{std::vector<std::string>{}};
};

}  // namespace zephlin::platform
