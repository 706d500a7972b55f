#include "rewards/workshop_notifications.h"

#include <unordered_set>

#include "base/ascii.h"
#include "base/atomic_file.h"
#include "base/json.h"
#include "wallet/wallet.h"

namespace zephlin {

namespace {

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The announcement is Chinese whatever the UI language: {t} the title, {c} the counts, {e} the end.
constexpr std::string_view kAnnouncement = "🎉 你的{t}新增 {c}{e}";
constexpr std::string_view kTitle = "《{}》";
constexpr std::string_view kNoTitle = "工坊作品";
constexpr std::string_view kDownloads = "{} 次下载";
constexpr std::string_view kLikes = "{} 个赞";
constexpr std::string_view kJoiner = "、";
constexpr std::string_view kWithRoyalty = "，版权分成 +{} 银已入账！";  // {}: the silver
constexpr std::string_view kWithoutRoyalty = "！";

std::string fill(std::string_view text, std::string_view marker, std::string_view value) {
    std::string out;
    size_t at = 0;
    for (;;) {
        size_t next = text.find(marker, at);
        if (next == std::string_view::npos) break;
        out.append(text.substr(at, next - at)).append(value);
        at = next + marker.size();
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace

std::string workshop_account_id(std::string_view raw) {
    std::string id;
    for (char c : ascii_trim(raw)) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-';
        if (!kept) continue;
        id += c;
        if (id.size() == 64) break;
    }
    return id;
}

std::string notifications_url(std::string_view service_base, std::string_view account_id) {
    return std::string(service_base) + std::string(kNotificationsPath) + "?userId=" + std::string(account_id);
}

std::expected<std::vector<WorkshopNotif>, std::string> parse_notif_reply(std::string_view text) {
    auto json = parse_strict(text);
    if (!json) return std::unexpected(json.error().message);
    if (!json->is_object()) return std::unexpected("not an object");
    std::vector<WorkshopNotif> out;
    auto list = json->find("notifications");
    if (list == json->end()) return out;
    if (!list->is_array()) return std::unexpected("notifications: expected a list");
    for (const Json& item : *list) {
        if (!item.is_object()) return std::unexpected("notifications: expected objects");
        auto id = read_string(item, "id");
        auto type = read_string(item, "type");
        if (!id) return std::unexpected(id.error().message);
        if (!type) return std::unexpected(type.error().message);
        WorkshopNotif notif{std::move(*id), std::move(*type), {}, false};
        if (auto it = item.find("itemTitle"); it != item.end()) {
            auto title = as_string(*it, "itemTitle");
            if (!title) return std::unexpected(title.error().message);
            notif.item_title = std::move(*title);
        }
        if (auto it = item.find("read"); it != item.end()) {
            auto read = as_bool(*it, "read");
            if (!read) return std::unexpected(read.error().message);
            notif.read = *read;
        }
        out.push_back(std::move(notif));
    }
    return out;
}

std::filesystem::path seen_notifs_path(const std::filesystem::path& sync_folder) {
    return sync_folder / "workshop-seen-notifs.json";
}

std::vector<std::string> read_seen_ids(const std::filesystem::path& file) {
    auto text = read_file(file, 1 << 20, LinkTarget::inside_folder);
    if (!text) return {};
    return parse_seen_ids(*text);
}

std::vector<std::string> parse_seen_ids(std::string_view text) {
    auto json = parse_strict(text);
    if (!json || !json->is_object()) return {};
    auto ids = json->find("ids");
    if (ids == json->end() || !ids->is_array()) return {};
    std::vector<std::string> out;
    for (const Json& id : *ids) {
        if (!id.is_string()) return {};
        out.push_back(id.get<std::string>());
    }
    return out;
}

std::string serialize_seen_ids(const std::vector<std::string>& ids) {
    RecordWriter w;
    w.add("ids", Json(ids));
    return w.finish();
}

std::expected<void, std::string> write_seen_ids(const std::filesystem::path& file, const std::vector<std::string>& ids) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // The sync folder is shared: a link there is followed only to a file inside it.
    auto written = write_file_atomic(file, serialize_seen_ids(ids), ".tmp", LinkTarget::inside_folder);
    if (!written) return std::unexpected(written.error().message);
    return {};
}

std::string royalty_day_key(int64_t unix_seconds) {
    const int64_t day = unix_seconds < 0 ? 0 : (unix_seconds + 28800) / 86400;
    return "d" + std::to_string(day);
}

NotifTally tally_notifications(const std::vector<WorkshopNotif>& notifications, const std::vector<std::string>& seen) {
    NotifTally tally;
    std::unordered_set<std::string> known(seen.begin(), seen.end());
    std::vector<std::string> fresh;
    for (const WorkshopNotif& n : notifications) {
        if (n.read || n.id.empty() || known.contains(n.id)) continue;
        known.insert(n.id);
        fresh.push_back(n.id);
        if (!tally.title) {
            std::string_view title = ascii_trim(n.item_title);
            if (!title.empty()) tally.title = std::string(title);
        }
        if (n.type == "download" && tally.downloads < UINT32_MAX) ++tally.downloads;
        if (n.type == "like" && tally.likes < UINT32_MAX) ++tally.likes;
    }
    // Newest first: this reply's new ids (the reply lists the newest first), then the older ones.
    tally.seen_after = std::move(fresh);
    for (const std::string& id : seen) {
        if (tally.seen_after.size() >= kMaxSeenIds) break;
        tally.seen_after.push_back(id);
    }
    if (tally.seen_after.size() > kMaxSeenIds) tally.seen_after.resize(kMaxSeenIds);
    return tally;
}

uint64_t apply_royalty(RoyaltyFields& f, std::string_view day, uint32_t downloads, uint32_t likes, uint64_t now_ms) {
    if (f.day != day) {
        f.day = std::string(day);
        f.today = 0;
    }
    const uint64_t amount = kDownloadRoyalty * downloads + kLikeRoyalty * likes;
    const uint64_t room = f.today >= kDailyRoyaltyCap ? 0 : kDailyRoyaltyCap - f.today;
    const uint64_t credit = std::min(amount, room);
    if (credit == 0) return 0;
    f.today = saturating_add(f.today, credit);
    f.copper = saturating_add(f.copper, credit);
    f.total_earned = saturating_add(f.total_earned, credit);
    f.updated_at = now_ms;
    return credit;
}

uint64_t credit_royalty(const std::filesystem::path& sync, std::string_view day, uint32_t downloads, uint32_t likes,
                        uint64_t now_ms) {
    uint64_t credited = 0;
    auto saved = update_wallet(sync, [&](WalletRecord& w) -> std::expected<void, std::string> {
        RoyaltyFields f{w.royalty_day, w.royalty_copper_today, w.copper, w.total_earned_copper, w.updated_at};
        credited = apply_royalty(f, day, downloads, likes, now_ms);
        if (credited == 0) return std::unexpected(std::string("nothing to credit"));  // nothing is written
        w.royalty_day = std::move(f.day);
        w.royalty_copper_today = f.today;
        w.copper = f.copper;
        w.total_earned_copper = f.total_earned;
        w.updated_at = f.updated_at;
        return {};
    });
    return saved ? credited : 0;
}

std::string royalty_announcement(const std::optional<std::string>& title, uint32_t downloads, uint32_t likes,
                                 uint64_t credited_copper) {
    std::string counts;
    if (downloads > 0) counts += fill(kDownloads, "{}", std::to_string(downloads));
    if (likes > 0) {
        if (!counts.empty()) counts += kJoiner;
        counts += fill(kLikes, "{}", std::to_string(likes));
    }
    const std::string end = credited_copper >= 100 ? fill(kWithRoyalty, "{}", std::to_string(credited_copper / 100))
                                                   : std::string(kWithoutRoyalty);
    const std::string title_text = title ? fill(kTitle, "{}", *title) : std::string(kNoTitle);
    return fill(fill(fill(kAnnouncement, "{t}", title_text), "{c}", counts), "{e}", end);
}

bool workshop_notifications_pass(const WorkshopNotifications& n) {
    auto sync = n.sync_folder();
    if (!sync) return false;
    auto raw = n.account_id();
    if (!raw) return false;
    const std::string account = workshop_account_id(*raw);
    if (account.empty()) return false;

    net::HttpRequest request{notifications_url(n.service_base, account), kNotificationsReplyCap, std::nullopt,
                             std::nullopt, kNotificationsTimeoutMs, nullptr};
    auto reply = net::http_request(n.transport, request);
    if (!reply) return false;
    auto notifications = parse_notif_reply(*reply);
    if (!notifications) return false;

    const auto now = n.clock.wall_now().time_since_epoch();
    const std::string day = royalty_day_key(std::chrono::floor<std::chrono::seconds>(now).count());
    const std::filesystem::path seen_file = seen_notifs_path(*sync);
    NotifTally tally = tally_notifications(*notifications, read_seen_ids(seen_file));
    if (tally.downloads == 0 && tally.likes == 0) return false;

    // Seen before paid: a notification that cannot be remembered is not paid
    // now, so it cannot pay twice.
    if (!write_seen_ids(seen_file, tally.seen_after)) return false;
    const int64_t ms = std::chrono::floor<std::chrono::milliseconds>(now).count();
    const uint64_t credited = n.credit(day, tally.downloads, tally.likes, ms < 0 ? 0 : uint64_t(ms));

    std::string payload;
    append_json_string(payload, royalty_announcement(tally.title, tally.downloads, tally.likes, credited));
    n.emit_report(payload);
    return true;
}

void poll_workshop_notifications(const WorkshopNotifications& n) {
    n.clock.sleep_for(std::chrono::seconds(20));
    for (;;) {
        if (n.shutting_down.load()) return;
        workshop_notifications_pass(n);
        for (int step = 0; step < 30; ++step) {
            n.clock.sleep_for(std::chrono::seconds(10));
            if (n.shutting_down.load()) return;
        }
    }
}

}  // namespace zephlin
