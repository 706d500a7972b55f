#pragma once
// The cat's main loop: one long-lived thread that turns the raw input events
// and a polled cursor into the page events "key", "click" and "cursor" (and
// the OBS overlay's copies), counts keys and mouse metres into the activity
// totals, hands key presses over to the rewards, runs the privacy guard on
// every pass and, once per second, the full-screen test, the break reminder
// and the referral bubbles.
//
// Every input page event and OBS entry is produced under transition_lock
// after checking that the pause generation is still the one the loop works
// in, so nothing typed during a pause reaches the pages, the overlay or the
// counters.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "base/clock.h"
#include "input/privacy_guard.h"
#include "input/raw_input.h"
#include "input/reminders.h"
#include "input/rewards_handover.h"
#include "net/http_client.h"
#include "platform/displays.h"
#include "platform/input.h"

namespace zephlin {

// The cat window as the loop sees it; any thread.
class CatWindowView {
public:
    virtual ~CatWindowView() = default;
    virtual std::optional<platform::Point> outer_position() = 0;  // physical pixels
    virtual std::optional<double> scale_factor() = 0;
    virtual std::optional<uint64_t> native_handle() = 0;
    // A move-drag the program started is running.
    virtual bool move_dragging() = 0;
    virtual void evaluate(const std::string& script) = 0;
};

struct InputLoopDeps {
    AppHandle& app;
    AppState& state;
    std::shared_ptr<InputChannel> channel;
    std::shared_ptr<CatWindowView> window;  // null: no window "main" (the loop ends at once)
    platform::InputSystem* input;           // null: only the cursor is followed
    const platform::Displays& displays;
    Clock& clock;
    net::EnvLookup env = net::process_env;
    // Posts fullscreen_change_task to the main thread.
    std::function<void()> post_fullscreen_change;
    // Runs `work` on a detached thread of its own.
    std::function<void(std::function<void()> work)> start_thread;
    // Waits up to `timeout` for the next message; the default waits on the channel.
    std::function<std::optional<InputMessage>(std::chrono::milliseconds timeout)> wait;
    // The revision-guarded settings save (the referral step's).
    std::function<bool(const Settings&)> save_settings;
    std::function<uint64_t()> now_millis;
    std::function<int32_t()> today;
    RewardsHandover* rewards = nullptr;  // null: rewards_handover()
    CopperPool* copper = nullptr;        // null: copper_pool()
    // With it, a paused loop waits for the change of generation, and a hidden cat's loop
    // stops polling a cursor that stands still until the raw input thread reports motion
    // (or its next tick); without it the loop polls as it always did.
    InputWake* wake = nullptr;
};

inline constexpr std::size_t kMaxDrainPerPass = 2048;
inline constexpr std::chrono::milliseconds kPausedSleep{50};
inline constexpr std::chrono::milliseconds kWaitHidden{40};
inline constexpr std::chrono::milliseconds kWaitActive{8};
inline constexpr std::chrono::milliseconds kWaitIdle{16};
inline constexpr std::chrono::seconds kActiveFor{2};
inline constexpr std::chrono::milliseconds kKeyMaxAge{100};
// Keys typed after a mouse press wait for the watcher to read where the press put the focus (a
// program on a busy machine may take a second to take a click in), until it tells that it has
// stopped asking (a press on a spot that takes no focus is never read), or this long at most;
// then they are dropped, as they may have gone into a password field.
inline constexpr std::chrono::milliseconds kPressUnreadFor{2500};
inline constexpr std::chrono::milliseconds kMetreSampleMaxAge{250};
// The longest a paused loop waits between looks when it is woken on every change.
inline constexpr std::chrono::milliseconds kPausedWait{1000};

// The payload of "cursor": {x, y, nx, ny}.
std::string cursor_payload_json(double x, double y, double nx, double ny);

class CatMainLoop {
public:
    explicit CatMainLoop(InputLoopDeps deps);

    // One pass; false once the loop has ended (shutting down).
    bool pass();
    // Passes until shutting down.
    void run();

    // For tests.
    bool dragging() const { return dragging_; }
    uint64_t seen_generation() const { return seen_; }

private:
    struct MetreSample {
        MonoTime time;
        platform::Point point;
        std::string monitor;
    };
    struct LastCursorEvent {
        bool valid = false;
        platform::Point cursor;
        platform::Point position;
        double size_scale = 0;
        double display_scale = 0;
    };

    void reset(MonoTime now, uint64_t generation);
    void once_per_second(MonoTime now);
    std::optional<bool> decide_privacy(bool enabled, MonoTime now, const platform::Focus& focus, bool keys_pending);
    void apply_privacy_change(bool privacy_on);
    bool handle_click(const InputEvent& event, bool hidden);
    // False: stop the event processing. `counted` goes up for a counted key.
    bool handle_key(const InputEvent& event, bool keys_allowed, bool privacy, const platform::Focus& focus,
                    MonoTime now2, bool hidden, uint64_t& counted);
    std::optional<double> cursor_work(const std::optional<platform::Point>& cursor, bool drag, bool hidden,
                                      MonoTime now);
    double measure(const platform::Point& cursor, MonoTime now);
    void emit_cursor(const platform::Point& cursor);
    bool count(uint64_t keys, double metres);
    void milestone(uint64_t total);
    double size_scale();
    double display_scale();

    InputLoopDeps d_;
    RewardsHandover& rewards_;
    CopperPool& copper_;
    std::optional<platform::WindowId> native_handle_;
    std::optional<uint32_t> reminder_override_;
    ReferralLimits referral_limits_;

    // Loop state, reset at every pause generation.
    uint64_t seen_ = 0;
    MonoTime next_tick_{};
    MonoTime last_tick_{};
    uint32_t pass_counter_ = 0;
    bool cursor_still_ = false;  // the last cursor pass read the cursor where it was before
    MonoTime active_until_{};
    platform::Focus previous_focus_;
    PrivacyDebounce debounce_;
    PrivacyQueryState query_;
    // The last mouse press whose effect on the focus the watcher has not read yet, and the
    // first of the presses before it that were not read either: keys typed since that one
    // are held (only with the guard on and a watcher running), and dropped when no reading
    // comes in time.
    std::optional<MonoTime> press_at_;
    MonoTime presses_since_{};
    // The last span of presses that was never read: keys typed within it that come late from
    // a busy raw input thread are dropped too.
    std::optional<std::pair<MonoTime, MonoTime>> unread_span_;
    ReminderState reminder_;
    bool dragging_ = false;
    std::optional<platform::Point> last_cursor_;
    std::optional<MetreSample> metre_sample_;
    LastCursorEvent last_event_;
    std::vector<InputEvent> pending_;
};

// The thread body: ends when shutting down, or at once without a main window.
void run_cat_main_loop(InputLoopDeps deps);

}  // namespace zephlin
