#pragma once
// Keys pressed and mouse metres, per local day and in total, with the share
// not yet submitted to the leaderboard; stored in "activity.json".
//
// The record lives in AppState behind its own lock (`activity_totals`).
// Whoever needs the settings as well takes the settings lock first.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/log.h"

namespace zephlin {

struct Counts {
    uint64_t keys = 0;
    double meters = 0.0;

    bool is_zero() const { return keys == 0 && meters == 0.0; }
    bool operator==(const Counts&) const = default;
};

// One leaderboard upload; stays pending (and is re-sent with the same seq)
// until the service accepts it.
struct Batch {
    uint64_t seq = 0;
    uint64_t keys = 0;
    double meters = 0.0;
    uint64_t seconds = 0;
    bool operator==(const Batch&) const = default;
};

struct Totals {
    std::map<int32_t, Counts> days;  // local day number -> counts, ascending
    Counts all;
    Counts unsent;
    uint64_t seconds = 0;
    std::optional<Batch> pending;
    uint64_t sequence = 0;
    uint64_t generation = 0;

    // In memory only: the record differs from the file.
    bool dirty = false;
    // In memory only: the file on disk could not be read (an I/O error, or a
    // damaged file that could not be kept aside). It is not overwritten until
    // a save finds it readable (its counts are then added to this run's) or
    // can keep it aside, so nothing on disk is lost.
    bool keep_file = false;
    // In memory only: the last save failed (a run of failures logs one line).
    bool save_failing = false;
};

// What load_totals found on disk.
enum class TotalsSource {
    missing,     // no file: a fresh start
    loaded,      // read and valid
    damaged,     // invalid content; kept as "activity.json.corrupt"
    unreadable,  // an I/O error, or a damaged file that could not be kept aside
};

struct LoadedTotals {
    Totals totals;
    TotalsSource source = TotalsSource::missing;
};

// The consent the leaderboard share belongs to (from the settings).
struct LeaderboardConsent {
    bool joined = false;  // "leaderboardName" and "leaderboardConsentBase" both present
    uint64_t generation = 0;
};

// activity.json grows by one short entry a day; anything past this is damage.
inline constexpr std::size_t kMaxActivityFileBytes = 16 * 1024 * 1024;

// Parses the file's text: a JSON object (unknown keys ignored, a repeated key
// an error) or an array of the seven values in order. Both forms follow one
// rule: a known member or a day given twice is an error; day keys are in the
// writer's form ("7", "-1"; not "007" or "-0"); metres are finite and not
// negative.
std::expected<Totals, JsonError> parse_totals(std::string_view text);
// Compact JSON, keys in declaration order, days ascending.
std::string write_totals(const Totals& totals);

// Reads "activity.json". Never fails: anything but a valid file gives empty
// totals. A damaged file is first copied to "activity.json.corrupt" (logged);
// after a read error (or when the copy fails) the file is held, see
// Totals::keep_file. Then resets the leaderboard share when the generation
// differs or the user has not joined.
using LogLine = std::function<void(std::string_view)>;
LoadedTotals load_totals(const std::filesystem::path& path, const LeaderboardConsent& consent,
                         const LogLine& log = append_update_log);

// One counting pass. Nothing happens when both counts are zero; a distance
// that is not finite or is negative counts as 0, and sums of metres saturate
// at the largest finite value, so the file always stays readable.
void record_activity(Totals& totals, int32_t day, uint64_t keys, double meters, bool joined);

// Adds the counts of a file that was held since start to this run's record:
// days and all-time counts; the leaderboard share when it belongs to the same
// consent generation (a second pending batch goes back into "unsent"); batch
// numbers used by the file are never reused.
void merge_kept_totals(Totals& run, const Totals& kept);

// Drops the unsent counts, seconds and the pending batch; moves to `generation`.
void reset_leaderboard_share(Totals& totals, uint64_t generation);

// Writes the file when dirty: a new "activity.tmp" (or "activity.N.tmp" when
// that name is taken) in the same folder, flushed, renamed over it, and the
// folder flushed; through a link, the file it names is replaced. A held file is looked at again
// first (merged, or kept aside) and stays untouched while neither is
// possible. On failure the temporary file is removed and the record stays
// dirty; the first failure of a run of them is logged.
std::expected<void, FileError> save_totals(Totals& totals, const std::filesystem::path& path,
                                           const LogLine& log = append_update_log);

struct StatsSummary {
    Counts today;
    Counts week;  // Monday to today
    Counts all;
};
StatsSummary stats_summary(const Totals& totals, int32_t today);

// {"keys":N,"meters":F}
void write_counts(RecordWriter& writer, std::string_view key, const Counts& counts);
std::string counts_json(const Counts& counts);
Json counts_to_value(const Counts& counts);

}  // namespace zephlin
