#pragma once
// The five page commands over the mystery-box progress and the wallet, the
// one emitter of "mystery-box-updated", and the program's rewards hand-over
// (copper to the wallet, earned boxes to the pages).
//
// The dispatcher applies the window and shutdown guards before a body runs.
// Every change of the progress happens under the Settings lock and is saved
// before the lock is released; a tier box is paid in the wallet first, and
// refunded when its draw cannot be saved.

#include <filesystem>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/random.h"
#include "commands/dispatcher.h"
#include "input/rewards_handover.h"
#include "rewards/mystery_box_state.h"
#include "rewards/presence.h"
#include "wallet/copper_credit.h"

namespace zephlin {

class AppHandle;
struct AppState;

struct MysteryBoxServices {
    RandomSource* random = nullptr;  // system_random() when null
    Clock* clock = nullptr;          // system_clock() when null
    DrawMetricsPoster post_draw_metrics;  // post_draw_metrics when empty
};

// Sends the payload to the main window and "settings-changed" to the settings window.
void emit_mystery_box_updated(AppHandle& app, const MysteryBoxState& box, uint64_t total_keys);

// The command bodies, after the dispatcher's guards.
commands::Answer mystery_box_state_command(AppState& state);
commands::Answer mystery_box_open_command(AppHandle& app, AppState& state, const MysteryBoxServices& services);
commands::Answer mystery_box_toggle_equip_command(AppHandle& app, AppState& state, std::string_view item_id);
commands::Answer mystery_box_open_tier_command(AppHandle& app, AppState& state, const MysteryBoxServices& services,
                                               std::string_view tier);
commands::Answer wallet_get_state_command(AppState& state);

void register_mystery_box_commands(commands::Dispatcher& dispatcher, AppHandle& app, MysteryBoxServices services = {});

// The main loop's hand-over: copper through one crediting worker, the bonus
// from the fish-tank heartbeat, earned boxes to the pages.
class ProgramRewards final : public RewardsHandover {
public:
    ProgramRewards(AppHandle& app, std::optional<std::filesystem::path> sync);
    void credit_copper(uint64_t amount, bool bonus) override;
    bool fish_heartbeat_alive() override;
    void mystery_box_updated(const MysteryBoxState& box, uint64_t total_keys) override;
    bool credits_copper() const override { return sync_.has_value(); }
    CopperCreditor& creditor() { return creditor_; }

private:
    AppHandle& app_;
    std::optional<std::filesystem::path> sync_;
    CopperCreditor creditor_;
};

// The program's hand-over for this handle, kept for the rest of the run (the
// main loop holds on to it).
ProgramRewards& keep_program_rewards(AppHandle& app, std::optional<std::filesystem::path> sync);

// Gives the typed copper still queued one last attempt before the program
// ends, waiting up to `limit` for each hand-over; true when all was written.
bool flush_kept_copper(std::chrono::milliseconds limit);

}  // namespace zephlin
