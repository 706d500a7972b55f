#pragma once
// The cat's half of the live link with the fish-tank program: the contact loop on the thread
// "cat-fish-sync" (reads fish-glass.json twice a second, keeps cat-window.json current and
// tells the pages what the fish does through "cat-fish"), its wake-up, and the page command
// that records a tap or a swat in cat-event.json.
//
// Locks: AppState::fish_contact is held only briefly by the loop (never across a file or a
// window query); cat_fish_contact holds it for its whole check-and-write. placement_guard is
// taken alone, to copy the handover stage's saved rectangle.

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "base/clock.h"
#include "desktop/fish_exchange.h"
#include "platform/desktop_windows.h"

namespace zephlin {

// What the loop and the command need of the program around them.
struct CatFishLinks {
    AppState& state;
    std::filesystem::path sync_dir;
    Clock& clock;
    platform::DesktopWindows& windows;
    // The main window's geometry now; none when it cannot be had.
    std::function<std::optional<CatWindowGeometry>()> geometry;
    // Emits "cat-fish" with this JSON payload to every window.
    std::function<void(const std::string& payload)> emit;
    uint32_t pid = 0;
    ExchangeFileOps file_ops = system_exchange_file_ops();          // cat-event.json
    ExchangeFileOps window_file_ops = frequent_exchange_file_ops();  // cat-window.json
};

// The "cat-fish" payload: {"fish","origin","nearby"}.
std::string cat_fish_feed(const Fish& fish, const PhysicalPoint& origin, bool nearby);

class CatFishLoop {
public:
    explicit CatFishLoop(CatFishLinks links);

    // The thread body: never returns, unless `stop` (tests) is set and the loop is woken.
    void run(const std::atomic<bool>* stop = nullptr);

    // One pass at the clock's now.
    void pass();
    // Contact was switched off: one null "cat-fish" when something was shown.
    void went_off();
    // Contact was switched on again: everything is learned afresh.
    void came_on();

private:
    struct Written {
        PhysicalRect rect;
        double dpi = 1.0;
        bool visible = false;
        bool peeking = false;
        std::chrono::steady_clock::time_point at;
        bool same_state(const Written& o) const {
            return rect == o.rect && dpi == o.dpi && visible == o.visible && peeking == o.peeking;
        }
    };
    void emit_if_changed(std::optional<std::string> feed);

    CatFishLinks links_;
    std::chrono::steady_clock::time_point read_deadline_;
    std::optional<Fish> current_fish_;
    std::optional<Written> last_written_;
    std::optional<std::string> last_feed_;  // none: nothing shown (or null sent)
};

// Asks the loop for a pass at once; nothing while fish contact is off.
void notify_cat_fish_loop(AppState& state);
// The setting "catFishEnabled" changed (or was set again).
void set_cat_fish_enabled(AppState& state, bool enabled);
// The record setup puts under AppState::fish_contact.
std::shared_ptr<FishContact> new_fish_contact(bool enabled);

struct ContactRequest {
    std::string window_label;
    CatAction event = CatAction::tap;
    uint32_t pid = 0;
    uint64_t peck_seq = 0;
    PhysicalPoint at;
};

// The page command: records a tap or swat in cat-event.json when the cat shown in the main
// window touches a fresh, pecking fish of the same bout. True only when the file was written.
bool cat_fish_contact(const CatFishLinks& links, const ContactRequest& request);

}  // namespace zephlin
