#include "rewards/workshop_notifications.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/ui_language.h"
#include "base/json.h"
#include "support/test_support.h"
#include "wallet/wallet.h"

namespace zephlin {
namespace {

using testing::read_text;
using testing::write_text;

std::string notif(std::string_view id, std::string_view type, std::string_view title = "", bool read = false) {
    RecordWriter w;
    w.add("id", id).add("type", type).add("itemTitle", title).add("read", read);
    return w.finish();
}

std::string reply(const std::vector<std::string>& items) {
    std::string list;
    for (const auto& item : items) list += (list.empty() ? "" : ",") + item;
    return R"({"notifications":[)" + list + "]}";
}

TEST(WorkshopNotifications, AccountId) {
    EXPECT_EQ(workshop_account_id("  ab c!d_e-f.g \n"), "abcd_e-fg");
    EXPECT_EQ(workshop_account_id(std::string(100, 'a')), std::string(64, 'a'));
    EXPECT_EQ(workshop_account_id("?&=/#"), "");
    EXPECT_EQ(notifications_url("https://service.zephlin.app", "abc"),
              "https://service.zephlin.app/api/workshop/notifications?userId=abc");
}

TEST(WorkshopNotifications, Reply) {
    auto parsed = parse_notif_reply(R"({"notifications":[{"id":"1","type":"like","extra":5}],"more":true})");
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 1u);
    EXPECT_EQ((*parsed)[0].item_title, "");
    EXPECT_FALSE((*parsed)[0].read);
    EXPECT_TRUE(parse_notif_reply("{}")->empty());
    for (const char* bad : {R"({"notifications":[{"id":"1"}]})", R"({"notifications":[{"id":1,"type":"like"}]})",
                            R"({"notifications":[{"id":"1","type":"like","read":"yes"}]})",
                            R"({"notifications":[{"id":"1","id":"2","type":"like"}]})", R"({"notifications":{}})",
                            "[]", "not json"})
        EXPECT_FALSE(parse_notif_reply(bad)) << bad;
}

TEST(WorkshopNotifications, RoyaltyDay) {
    EXPECT_EQ(royalty_day_key(-5), "d0");
    EXPECT_EQ(royalty_day_key(0), "d0");
    // Midnight in UTC+8 is 16:00 UTC.
    const int64_t day = 20000LL * 86400;
    EXPECT_EQ(royalty_day_key(day + 16 * 3600 - 1), "d20000");
    EXPECT_EQ(royalty_day_key(day + 16 * 3600), "d20001");
}

TEST(WorkshopNotifications, Tally) {
    std::vector<WorkshopNotif> list = {
        {"n1", "download", "  ", false}, {"n2", "download", " Tabby ", false}, {"n3", "like", "Other", false},
        {"n4", "download", "", true},    {"", "download", "", false},         {"n5", "comment", "", false},
        {"n1", "download", "", false},   {"old", "like", "", false},
    };
    NotifTally t = tally_notifications(list, {"old"});
    EXPECT_EQ(t.downloads, 2u);
    EXPECT_EQ(t.likes, 1u);
    EXPECT_EQ(t.title, "Tabby");
    EXPECT_EQ(t.seen_after, (std::vector<std::string>{"n1", "n2", "n3", "n5", "old"}));
}

TEST(WorkshopNotifications, TheStoreKeepsTheMostRecentIdsNotTheGreatest) {
    std::vector<std::string> seen;
    for (int i = 0; i < 200; ++i) seen.push_back("z" + std::to_string(1000 + i));
    NotifTally t = tally_notifications({{"a-new", "download", "", false}}, seen);
    ASSERT_EQ(t.seen_after.size(), 200u);
    EXPECT_EQ(t.seen_after.front(), "a-new");
    EXPECT_EQ(t.seen_after.back(), "z1198");  // the oldest one went
    // So the same notification is not new at the next pass.
    EXPECT_EQ(tally_notifications({{"a-new", "download", "", false}}, t.seen_after).downloads, 0u);
}

TEST(WorkshopNotifications, RoyaltyCap) {
    struct Case {
        const char* name;
        RoyaltyFields before;
        uint32_t downloads, likes;
        uint64_t credit;
        uint64_t today_after;
    };
    const Case cases[] = {
        {"three downloads", {"d1", 0, 10, 10, 0}, 3, 0, 1200, 1200},
        {"ten more the same day", {"d1", 1200, 1210, 1210, 0}, 10, 0, 1800, 3000},
        {"cap reached", {"d1", 3000, 3010, 3010, 0}, 1, 1, 0, 3000},
        {"a new day", {"d0", 3000, 3010, 3010, 0}, 1, 1, 500, 500},
        {"a counter past the cap", {"d1", 5000, 0, 0, 0}, 1, 0, 0, 5000},
    };
    for (const Case& c : cases) {
        RoyaltyFields f = c.before;
        EXPECT_EQ(apply_royalty(f, "d1", c.downloads, c.likes, 42), c.credit) << c.name;
        EXPECT_EQ(f.day, "d1") << c.name;
        EXPECT_EQ(f.today, c.today_after) << c.name;
        EXPECT_EQ(f.copper, c.before.copper + c.credit) << c.name;
        EXPECT_EQ(f.total_earned, c.before.total_earned + c.credit) << c.name;
        EXPECT_EQ(f.updated_at, c.credit ? 42u : 0u) << c.name;
    }
    RoyaltyFields full{"d1", 0, UINT64_MAX, UINT64_MAX - 1, 0};
    EXPECT_EQ(apply_royalty(full, "d1", 1, 0, 1), 400u);
    EXPECT_EQ(full.copper, UINT64_MAX);
    EXPECT_EQ(full.total_earned, UINT64_MAX);
}

TEST(WorkshopNotifications, Announcement) {
    struct Case {
        std::optional<std::string> title;
        uint32_t downloads, likes;
        uint64_t credited;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"Tabby", 3, 2, 1400, "🎉 你的《Tabby》新增 3 次下载、2 个赞，版权分成 +14 银已入账！"},
        {std::nullopt, 0, 1, 100, "🎉 你的工坊作品新增 1 个赞，版权分成 +1 银已入账！"},
        {std::nullopt, 0, 1, 99, "🎉 你的工坊作品新增 1 个赞！"},
        {"Tabby", 1, 0, 0, "🎉 你的《Tabby》新增 1 次下载！"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(royalty_announcement(c.title, c.downloads, c.likes, c.credited), c.text) << c.text;
}

// Passes over a recorded service and a real sync folder; the wallet is a
// record kept in memory.
struct PassRun {
    testing::TempFolder sync;
    std::atomic<bool> shutting_down{false};
    FakeClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1704067200))};
    net::RecordedTransport transport;
    RoyaltyFields wallet;
    bool wallet_saves = true;
    std::optional<std::string> account = "user 42!";
    std::vector<std::string> reports;

    WorkshopNotifications deps() {
        return WorkshopNotifications{
            .shutting_down = shutting_down,
            .clock = clock,
            .transport = transport,
            .service_base = "https://service.zephlin.app",
            .sync_folder = [this] { return std::optional(sync.path()); },
            .account_id = [this] { return account; },
            .credit = [this](std::string_view day, uint32_t downloads, uint32_t likes, uint64_t now) -> uint64_t {
                RoyaltyFields copy = wallet;
                uint64_t credit = apply_royalty(copy, day, downloads, likes, now);
                if (credit == 0 || !wallet_saves) return 0;
                wallet = copy;
                return credit;
            },
            .emit_report = [this](const std::string& payload) { reports.push_back(parse_strict(payload)->get<std::string>()); },
        };
    }
    bool pass(const std::string& body) {
        transport.queue_ok(body);
        return workshop_notifications_pass(deps());
    }
};

TEST(WorkshopNotifications, APassPaysEachNotificationOnce) {
    PassRun r;
    EXPECT_TRUE(r.pass(reply({notif("a", "download", "Tabby"), notif("b", "download"), notif("c", "download"),
                              notif("r", "download", "", true), notif("", "download")})));
    auto exchanges = r.transport.exchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].path, "/api/workshop/notifications?userId=user42");
    EXPECT_EQ(exchanges[0].reply_cap, kNotificationsReplyCap);
    EXPECT_EQ(exchanges[0].timeouts.receive_ms, kNotificationsTimeoutMs);
    EXPECT_EQ(r.wallet.copper, 1200u);
    EXPECT_EQ(r.reports, (std::vector<std::string>{"🎉 你的《Tabby》新增 3 次下载，版权分成 +12 银已入账！"}));
    EXPECT_EQ(read_text(seen_notifs_path(r.sync.path())), R"({"ids":["a","b","c"]})");

    // The same reply again pays nothing; ten more downloads pay what the day has left.
    EXPECT_FALSE(r.pass(reply({notif("a", "download"), notif("b", "download"), notif("c", "download")})));
    std::vector<std::string> more;
    for (int i = 0; i < 10; ++i) more.push_back(notif("m" + std::to_string(i), "download"));
    EXPECT_TRUE(r.pass(reply(more)));
    EXPECT_EQ(r.wallet.copper, 3000u);
    EXPECT_EQ(r.reports.back(), "🎉 你的工坊作品新增 10 次下载，版权分成 +18 银已入账！");
    EXPECT_EQ(read_seen_ids(seen_notifs_path(r.sync.path())).size(), 13u);
}

TEST(WorkshopNotifications, PassesThatChangeNothing) {
    {  // Other kinds only: nothing stored, nothing said.
        PassRun r;
        EXPECT_FALSE(r.pass(reply({notif("x", "comment")})));
        EXPECT_FALSE(std::filesystem::exists(seen_notifs_path(r.sync.path())));
        EXPECT_TRUE(r.reports.empty());
    }
    {  // No account, or one whose id has nothing left: no request.
        PassRun r;
        r.account = std::nullopt;
        EXPECT_FALSE(workshop_notifications_pass(r.deps()));
        r.account = "!!";
        EXPECT_FALSE(workshop_notifications_pass(r.deps()));
        EXPECT_EQ(r.transport.count(), 0u);
    }
    {  // A reply that is not one, or a failed request.
        PassRun r;
        EXPECT_FALSE(r.pass("<html>"));
        r.transport.queue(net::TransportReply{500, ""});
        EXPECT_FALSE(workshop_notifications_pass(r.deps()));
        EXPECT_TRUE(r.reports.empty());
    }
}

TEST(WorkshopNotifications, ANotificationThatCannotBeRememberedIsNotPaid) {
    PassRun r;
    std::filesystem::create_directories(seen_notifs_path(r.sync.path()) / "blocked");  // not a file
    EXPECT_FALSE(r.pass(reply({notif("a", "download")})));
    EXPECT_EQ(r.wallet.copper, 0u);
    EXPECT_TRUE(r.reports.empty());
}

TEST(WorkshopNotifications, AFailedWalletSaveStillAnnouncesWithoutRoyalty) {
    PassRun r;
    r.wallet_saves = false;
    EXPECT_TRUE(r.pass(reply({notif("a", "like")})));
    EXPECT_EQ(r.reports, (std::vector<std::string>{"🎉 你的工坊作品新增 1 个赞！"}));
    EXPECT_EQ(read_seen_ids(seen_notifs_path(r.sync.path())), (std::vector<std::string>{"a"}));
}

TEST(WorkshopNotifications, ADamagedSeenFileCountsAsNoIds) {
    testing::TempFolder folder;
    auto file = seen_notifs_path(folder.path());
    for (const char* text : {"", "{", R"({"ids":[1]})", R"({"ids":"a"})", "[]"}) {
        write_text(file, text);
        EXPECT_TRUE(read_seen_ids(file).empty()) << text;
    }
    ASSERT_TRUE(write_seen_ids(file, {"b", "a"}));
    EXPECT_EQ(read_seen_ids(file), (std::vector<std::string>{"b", "a"}));

    // A FIFO in its place (the sync folder is shared) reads as no ids at once,
    // and the write refuses it rather than replacing it.
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_TRUE(read_seen_ids(file).empty());
    EXPECT_FALSE(write_seen_ids(file, {"c"}));
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(file)));
}

}  // namespace
}  // namespace zephlin

namespace zephlin {
namespace {

// The real wallet in a sync folder; every pass is made as by a newly started
// program, so nothing carries over but the files.
TEST(WorkshopNotifications, RoyaltiesPayOncePerIdAcrossRestarts) {
    set_ui_language("en");  // the announcement stays Chinese in an English UI
    testing::TempFolder sync;
    FakeClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1704067200))};
    std::atomic<bool> shutting_down{false};
    std::vector<std::string> reports;
    auto start_and_pass = [&](const std::string& body) {
        net::RecordedTransport transport;
        transport.queue_ok(body);
        WorkshopNotifications n{
            .shutting_down = shutting_down,
            .clock = clock,
            .transport = transport,
            .service_base = "https://service.zephlin.app",
            .sync_folder = [&] { return std::optional(sync.path()); },
            .account_id = [] { return std::optional<std::string>("creator"); },
            .credit = [&](std::string_view day, uint32_t d, uint32_t l, uint64_t now) {
                return credit_royalty(sync.path(), day, d, l, now);
            },
            .emit_report = [&](const std::string& payload) { reports.push_back(payload); },
        };
        return workshop_notifications_pass(n);
    };
    const std::string first = reply({notif("a", "download", "Tabby"), notif("b", "like")});
    EXPECT_TRUE(start_and_pass(first));
    auto wallet = load_wallet(sync.path());
    ASSERT_TRUE(wallet);
    EXPECT_EQ(wallet->copper, 500u);
    EXPECT_EQ(wallet->royalty_day, royalty_day_key(1704067200));
    EXPECT_EQ(wallet->royalty_copper_today, 500u);
    EXPECT_EQ(wallet->updated_at, 1704067200000u);
    EXPECT_EQ(reports, std::vector<std::string>{R"("🎉 你的《Tabby》新增 1 次下载、1 个赞，版权分成 +5 银已入账！")"});

    // Restarted: the same notifications, still unread on the site, pay nothing.
    EXPECT_FALSE(start_and_pass(first));
    // One new like among them pays for itself alone.
    EXPECT_TRUE(start_and_pass(reply({notif("c", "like"), notif("a", "download"), notif("b", "like")})));
    wallet = load_wallet(sync.path());
    EXPECT_EQ(wallet->copper, 600u);
    EXPECT_EQ(wallet->total_earned_copper, 600u);
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_EQ(read_seen_ids(seen_notifs_path(sync.path())), (std::vector<std::string>{"c", "a", "b"}));

    // Past the day's cap nothing is written to the wallet at all.
    std::vector<std::string> many;
    for (int i = 0; i < 20; ++i) many.push_back(notif("d" + std::to_string(i), "download"));
    EXPECT_TRUE(start_and_pass(reply(many)));
    EXPECT_EQ(load_wallet(sync.path())->royalty_copper_today, 3000u);
    const std::string before = read_text(sync.path() / "wallet.json");
    EXPECT_TRUE(start_and_pass(reply({notif("late", "like")})));
    EXPECT_EQ(read_text(sync.path() / "wallet.json"), before);
}

}  // namespace
}  // namespace zephlin
