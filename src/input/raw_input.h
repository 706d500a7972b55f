#pragma once
// The raw input thread: reads every key and button press of the desktop,
// keeps the set of held keys so that auto-repeat and releases never count,
// marks whether the left button is held, and sends one InputEvent per
// physical press to the cat's main loop over a bounded channel that it never
// waits on. While input monitoring is paused it receives nothing at all.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "app/app_state.h"
#include "base/channel.h"
#include "base/clock.h"
#include "input/input_wake.h"
#include "platform/displays.h"
#include "platform/input.h"

namespace zephlin {

struct InputEvent {
    enum class Kind : uint8_t { key, mouse };
    Kind kind = Kind::key;
    // Key press.
    std::chrono::steady_clock::time_point time;  // when the raw input thread handled it
    uint32_t layout = 0;                         // keyboard layout in force; 0 unknown
    platform::Focus focus;                       // foreground window and focused element
    uint16_t vk = 0;                             // after the left/right split
    uint16_t scan = 0;                           // 7-bit make code
    uint32_t keycode = 0;                        // the system's key code
    // The watcher's look that decides whether the key may be shown: 0 when none is needed
    // (the guard is off, or no watcher looks), else until a look covering it has ended.
    uint64_t ticket = 0;
    // Mouse press: 1 left, 2 right, 4 middle.
    uint16_t button = 0;
    platform::Point point;  // cursor at the press (left button only)
    bool point_ok = false;
};

// An event and the pause generation the raw input thread was tracking.
struct InputMessage {
    InputEvent event;
    uint64_t generation = 0;
};

inline constexpr std::size_t kInputChannelCapacity = 2048;
using InputChannel = BoundedChannel<InputMessage>;

// Shift, Ctrl and Alt by side: 0xA0/0xA1, 0xA2/0xA3, 0xA4/0xA5. Nothing for
// reports that are ignored (Ctrl with E1, Shift with another make code or an
// extended 0x2A); other keys unchanged.
std::optional<uint16_t> split_generic_key(uint16_t vk, uint8_t make, bool e0, bool e1);

// Whether programs take a key (its virtual-key code) as a move of the keyboard focus: the keys
// typed after it may go into another field, which the password guard must hear of first.
bool moves_focus(uint16_t vk);

// The held-key bookkeeping of one thread.
class RawInputTracker {
public:
    struct Deps {
        AppState& state;
        InputChannel& channel;
        platform::InputSystem& input;
        const platform::Displays& displays;
        Clock& clock;
    };
    explicit RawInputTracker(Deps deps) : d_(deps) {}

    // A new pause generation (or the first): forgets every held key.
    void start_generation(uint64_t generation);
    std::optional<uint64_t> generation() const { return generation_; }

    // One decoded device report.
    void handle(const platform::RawEvent& event);
    // A device went away: its held keys and buttons are released.
    void device_removed(uint64_t device);

    std::size_t held() const { return pressed_.size(); }

private:
    using Identity = std::tuple<uint64_t, uint32_t, bool>;  // device, code, mouse
    void handle_key(const platform::RawEvent& event, uint16_t vk);
    void handle_button(const platform::RawEvent& event);
    void publish_left();
    void send(InputEvent event);

    Deps d_;
    std::optional<uint64_t> generation_;
    std::set<Identity> pressed_;
    uint64_t left_count_ = 0;
    // The keys that reached this thread in one burst, the X server letting them through at once
    // (after another client's grab held them, say): when the last of them was read, and when the
    // first of them was typed.
    std::optional<std::chrono::steady_clock::time_point> last_key_read_;
    std::chrono::steady_clock::time_point burst_from_{};
};

// Events closer together than this came in one burst: no hand types a key and clicks as fast.
inline constexpr std::chrono::milliseconds kSameBurst{2};

struct RawInputThreadDeps {
    AppState& state;
    std::shared_ptr<InputChannel> channel;
    platform::InputSystem* input;  // null: no raw input on this platform
    const platform::Displays& displays;
    Clock& clock;
    std::function<void(std::string_view)> stderr_line;
    // With it the thread sleeps until input or a change it is woken for, and reports
    // cursor motion on request; without it, it looks again every kRawInputWake.
    InputWake* wake = nullptr;
};

inline constexpr std::chrono::milliseconds kRawInputWake{50};
inline constexpr std::chrono::seconds kRawInputRetry{1};

// The thread body: runs until shutting down or a fatal error of the connection.
void run_raw_input_thread(RawInputThreadDeps deps);

}  // namespace zephlin
