#pragma once
// Workshop notifications and royalties: every five minutes the signed-in
// workshop account's notifications are fetched; each new "download" and
// "like" pays royalty copper into the wallet (at most 3,000 a day, the day
// running in UTC+8), its id is remembered in the sync folder so that it pays
// once, and the cat announces the news through "raid-report".
//
// The seen store keeps the most recently seen 200 ids, newest first, and is
// replaced atomically: an id is dropped only after 200 newer ones.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "net/http_client.h"

namespace zephlin {

inline constexpr std::string_view kNotificationsPath = "/api/workshop/notifications";
inline constexpr uint64_t kNotificationsReplyCap = 262144;
inline constexpr uint32_t kNotificationsTimeoutMs = 8000;
inline constexpr size_t kMaxSeenIds = 200;
inline constexpr uint64_t kDownloadRoyalty = 400;
inline constexpr uint64_t kLikeRoyalty = 100;
inline constexpr uint64_t kDailyRoyaltyCap = 3000;

struct WorkshopNotif {
    std::string id;
    std::string type;
    std::string item_title;
    bool read = false;
};

// The account id as sent: trimmed, only ASCII letters, digits, "_" and "-",
// at most 64 characters.
std::string workshop_account_id(std::string_view raw);
std::string notifications_url(std::string_view service_base, std::string_view account_id);

// The reply {"notifications": [...]}; a missing list is empty.
std::expected<std::vector<WorkshopNotif>, std::string> parse_notif_reply(std::string_view text);

std::filesystem::path seen_notifs_path(const std::filesystem::path& sync_folder);
// The stored ids, newest first; a missing, unreadable or invalid file gives none.
std::vector<std::string> read_seen_ids(const std::filesystem::path& file);
// The ids of the store's text; none when it is not {"ids": [texts...]}.
std::vector<std::string> parse_seen_ids(std::string_view text);
// {"ids": [...]}
std::string serialize_seen_ids(const std::vector<std::string>& ids);
std::expected<void, std::string> write_seen_ids(const std::filesystem::path& file, const std::vector<std::string>& ids);

// "d" and the day number in UTC+8 (0 before 1970).
std::string royalty_day_key(int64_t unix_seconds);

// The new notifications of one reply against the seen ids.
struct NotifTally {
    uint32_t downloads = 0;
    uint32_t likes = 0;
    std::optional<std::string> title;
    std::vector<std::string> seen_after;  // the store's ids afterwards, newest first, at most 200
};
NotifTally tally_notifications(const std::vector<WorkshopNotif>& notifications, const std::vector<std::string>& seen);

// The royalty fields of the wallet that a pass changes.
struct RoyaltyFields {
    std::string day;
    uint64_t today = 0;
    uint64_t copper = 0;
    uint64_t total_earned = 0;
    uint64_t updated_at = 0;
};
// Moves the fields to `day` and credits what the day's cap leaves room for;
// answers the credit (0 leaves every field but the day as it was).
uint64_t apply_royalty(RoyaltyFields& fields, std::string_view day, uint32_t downloads, uint32_t likes,
                       uint64_t now_ms);

// Credits the royalty in the wallet of `sync` under the wallet's lock; answers
// the copper credited, 0 when there was nothing to credit or the save failed.
uint64_t credit_royalty(const std::filesystem::path& sync, std::string_view day, uint32_t downloads, uint32_t likes,
                        uint64_t now_ms);

// The cat's announcement, in Chinese whatever the UI language.
std::string royalty_announcement(const std::optional<std::string>& title, uint32_t downloads, uint32_t likes,
                                 uint64_t credited_copper);

struct WorkshopNotifications {
    const std::atomic<bool>& shutting_down;
    Clock& clock;
    net::HttpTransport& transport;
    std::string service_base;
    // The sync folder; nothing when it is not known.
    std::function<std::optional<std::filesystem::path>()> sync_folder;
    // The signed-in account's raw id; nothing without an account.
    std::function<std::optional<std::string>()> account_id;
    // Credits the royalty in the wallet (one locked load, change and save);
    // answers the copper credited, 0 when nothing was saved.
    std::function<uint64_t(std::string_view day, uint32_t downloads, uint32_t likes, uint64_t now_ms)> credit;
    std::function<void(const std::string& payload_json)> emit_report;
};

// One pass; any failure ends it silently. Answers whether it announced.
bool workshop_notifications_pass(const WorkshopNotifications& n);

// The thread body: the first pass after 20 s, then one every 300 s, looking
// at the shutdown flag every 10 s.
void poll_workshop_notifications(const WorkshopNotifications& n);

}  // namespace zephlin
