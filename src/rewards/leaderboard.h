#pragma once
// The leaderboard thread: saves the activity totals every 30 s, submits the
// counts of a joined user to the service's leaderboard, and at exit makes the
// last save and submission and then ends the program once the cat's farewell
// and that submission are over, or at a deadline of a little over 5 s.
//
// Lock order: the settings lock before the totals lock, as everywhere.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "net/http_client.h"
#include "rewards/activity.h"

namespace zephlin {

inline constexpr std::string_view kLeaderboardSubmitPath = "/api/leaderboard/submit";
inline constexpr auto kLeaderboardTick = std::chrono::seconds(1);
inline constexpr auto kLeaderboardCheckpoint = std::chrono::seconds(30);
inline constexpr auto kDefaultSubmitPeriod = std::chrono::seconds(900);
inline constexpr auto kExitPoll = std::chrono::milliseconds(25);
// While the farewell still plays but the submission is over.
inline constexpr auto kExitDeadlineFarewell = std::chrono::milliseconds(5350);
inline constexpr auto kExitDeadline = std::chrono::milliseconds(5450);
inline constexpr uint32_t kExitSubmitTimeoutMs = 1400;

// The leaderboard keys of the settings, copied under the settings lock.
struct LeaderboardSettings {
    std::optional<std::string> install_id;
    std::optional<std::string> name;
    std::optional<std::string> consent_base;
    uint64_t generation = 0;

    bool joined() const { return name.has_value() && consent_base.has_value(); }
};

// What the thread needs of the running program (AppState and the shell).
class LeaderboardHost {
public:
    virtual ~LeaderboardHost() = default;
    // Runs `work` holding the settings lock and then the totals lock.
    virtual void with_settings_and_totals(const std::function<void(const LeaderboardSettings&, Totals&)>& work) = 0;
    virtual LeaderboardSettings settings() = 0;
    virtual void with_totals(const std::function<void(Totals&)>& work) = 0;
    // Swaps `leaderboard_submit_now` to false and answers its previous value.
    virtual bool take_submit_now() = 0;
    virtual bool farewell_running() = 0;
    virtual bool farewell_done() = 0;
    // Sets `exit_allowed`, then asks the shell to exit with `code`.
    virtual void end_program(int32_t code) = 0;
};

// One wait on the leaderboard channel.
struct InboxMessage {
    enum class Kind { timeout, closed, exit_code } kind = Kind::timeout;
    int32_t code = 0;
};
using WaitForMessage = std::function<InboxMessage(std::chrono::milliseconds)>;

// Starts `body` on a thread of its own; false when no thread could be started.
using StartThread = std::function<bool(std::function<void()> body)>;

struct LeaderboardDeps {
    // Shared with the exit submission thread, which may outlive the loop.
    std::shared_ptr<LeaderboardHost> host;
    std::filesystem::path activity_path;
    std::string api_base;
    std::chrono::seconds period = kDefaultSubmitPeriod;
    Clock& clock;                   // outlives the threads (process-wide in the program)
    net::HttpTransport& transport;  // likewise
    net::EnvLookup env = net::process_env;  // the proxy retry
    // Cancelled when the shutdown begins: a periodic submission in flight
    // then ends at once instead of holding the exit.
    const net::HttpCancel* shutdown = nullptr;
    LogLine log = append_update_log;
    StartThread start_thread;
};

// "ZEPHLIN_LEADERBOARD_TEST_SUBMIT_SECONDS" when it is a plain decimal from
// 10 to 900, else 900 s.
std::chrono::seconds leaderboard_submit_period(const net::EnvLookup& env = net::process_env);

// The pending batch, or a new one made of the unsent counts (none when
// nothing was counted; seconds alone never start a batch).
std::optional<Batch> take_pending_batch(Totals& totals);

// The submission body, compact: id, nickname, version, seq, keys, meters, seconds.
std::string write_leaderboard_entry(std::string_view id, std::string_view nickname, std::string_view version,
                                    const Batch& batch);

// A reply is accepted when it is a JSON object whose "ok" is true.
bool leaderboard_reply_accepted(std::string_view reply);

// The thread body. Returns when the channel closes, or after it has ended the program.
void run_leaderboard(const WaitForMessage& wait, LeaderboardDeps deps);

// The exit hand-over alone (run_leaderboard calls it on an exit code).
void leaderboard_exit_handover(int32_t code, LeaderboardDeps& deps);

// The signal the exit sequence cancels when the shutdown begins.
net::HttpCancel& leaderboard_shutdown_signal();

}  // namespace zephlin
