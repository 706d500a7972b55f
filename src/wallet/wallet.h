#pragma once
// The copper wallet, one JSON file in the sync folder that this program and
// the fish-tank program both read and write. Nothing of it lives in memory:
// readers load the file, writers go through update_wallet, which serialises
// every writer of this process (a process-wide lock) and of the other program
// (an advisory lock file beside the wallet) from load to save.
//
// Reading is strict: only a missing file reads as the default record. A file
// that cannot be read is an error (writers refuse and try again later); a
// file that stays damaged is set aside as "wallet.json.corrupt…" before a new
// wallet replaces it, so a balance is never silently overwritten. Members this
// program does not know are kept and written back unchanged; "v" is always
// written as 1, whatever the file held.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace zephlin {

inline constexpr uint8_t kWalletVersion = 1;
// A wallet is a few hundred bytes; anything past this is not one.
inline constexpr std::size_t kMaxWalletBytes = 1 << 20;

struct WalletRecord {
    uint8_t v = kWalletVersion;  // as read; always written as 1
    uint64_t copper = 0;
    uint64_t total_earned_copper = 0;
    uint32_t cat_gold_tickets = 0;
    uint32_t fish_silver_tickets = 0;
    uint32_t fish_mystic_tickets = 0;
    uint32_t starter_cat_boxes = 0;
    uint32_t starter_fish_draws = 0;  // the fish-tank program's; never changed here
    bool ugc_free_claimed = false;
    std::vector<std::string> owned_ugc_ids;
    std::string royalty_day;
    uint64_t royalty_copper_today = 0;
    bool preview_seeded = false;  // the fish-tank program's; never changed here
    uint64_t updated_at = 0;      // ms since 1970-01-01 UTC
    // Members this program does not know, written back after the known ones.
    Json unknown = Json::object();

    bool operator==(const WalletRecord&) const = default;
};

// What pages and the bridge see: the balance split into gold, silver and copper.
struct WalletView {
    uint64_t copper = 0;
    uint64_t gold = 0;
    uint64_t silver = 0;
    uint64_t rem_copper = 0;
    uint64_t total_earned_copper = 0;
    uint32_t cat_gold_tickets = 0;
    uint32_t fish_silver_tickets = 0;
    uint32_t fish_mystic_tickets = 0;
    uint32_t starter_cat_boxes = 0;
    uint32_t starter_fish_draws = 0;
    bool ugc_free_claimed = false;
    std::vector<std::string> owned_ugc_ids;

    bool operator==(const WalletView&) const = default;
};

// Why a wallet could not be loaded.
struct WalletError {
    enum class Kind {
        unreadable,  // the file is there but reading it failed (access, I/O)
        damaged,     // not a wallet: not a regular file, too large, not UTF-8, bad JSON or members
    };
    Kind kind = Kind::unreadable;
    std::string message;
};

// The record from the file's text, by the strict reading rules.
std::expected<WalletRecord, std::string> parse_wallet(std::string_view text);
// Compact JSON in the fixed member order, "v" always 1, unknown members last.
std::string serialize_wallet(const WalletRecord& record);

WalletView wallet_view_of(const WalletRecord& record);
// {"copper":…,"gold":…,…,"ownedUgcIds":[…]} in the view's member order.
std::string wallet_view_json(const WalletView& view);

// "wallet.json" in `sync`.
std::filesystem::path wallet_path(const std::filesystem::path& sync);

// The stored wallet; the default record when the file does not exist.
std::expected<WalletRecord, WalletError> load_wallet_record(const std::filesystem::path& sync);
// The same with the error as text.
std::expected<WalletRecord, std::string> load_wallet(const std::filesystem::path& sync);

// The view of the stored wallet in `sync`; of the default record when `sync`
// is empty (no sync folder).
std::expected<WalletView, std::string> load_wallet_view(const std::filesystem::path& sync);
// The same for the program's sync folder.
std::expected<WalletView, std::string> load_wallet_view();

// Renames a file over another (injectable so that tests can refuse it).
using WalletRename = std::function<std::expected<void, int>(const std::filesystem::path& from,
                                                              const std::filesystem::path& to)>;

// Writes `record` through a new temporary file of a name no other writer uses
// ("wallet.json.<pid>.<n>.tmp") and renames it over the wallet (over the file a
// link names, in that file's folder, when it lies inside the sync folder; a
// link that leads out of it, or nowhere, is refused); a rename refused for permission is tried again
// 15 ms later, three attempts in all. Takes no lock: writers use update_wallet.
std::expected<void, std::string> save_wallet(const std::filesystem::path& sync, const WalletRecord& record);
std::expected<void, std::string> save_wallet(const std::filesystem::path& sync, const WalletRecord& record,
                                             const WalletRename& rename);

using WalletChange = std::function<std::expected<void, std::string>(WalletRecord&)>;

// The one way to change the wallet: holds the process-wide wallet lock and
// the lock file shared with the fish-tank program from load to save, loads,
// lets `change` edit the record and saves it. Answers the saved record, or
// the error: an unreadable wallet, a lock not granted in time, a failed save,
// or the error `change` returned (nothing is written then). A writer that
// queued while another gave up on a lock file the other program keeps gets
// that same answer at once instead of waiting as long again. Anything but a
// regular file or a link to one inside the sync folder in the wallet's place
// is unreadable, never
// reset. A damaged wallet that is still damaged when read again a
// moment later is set aside as "wallet.json.corrupt" (or a free variant of
// that name) and the change starts from the default record.
std::expected<WalletRecord, std::string> update_wallet(const std::filesystem::path& sync, const WalletChange& change);

// Current wall time in ms since 1970 (0 before it), for "updatedAt".
uint64_t wallet_now_ms();

// Counters of the wallet change with saturating arithmetic.
inline uint64_t saturating_add_u64(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
inline uint32_t saturating_add_u32(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

}  // namespace zephlin
