#include "wallet/wallet.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/atomic_file.h"
#include "base/panic.h"
#include "base/paths.h"
#include "base/unique_fd.h"

namespace zephlin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kKnownKeys[] = {
    "v",           "copper",        "totalEarnedCopper", "catGoldTickets",     "fishSilverTickets",
    "fishMysticTickets", "starterCatBoxes", "starterFishDraws", "ugcFreeClaimed", "ownedUgcIds",
    "royaltyDay",  "royaltyCopperToday", "previewSeeded", "updatedAt"};

bool is_known_key(std::string_view key) {
    for (auto k : kKnownKeys)
        if (k == key) return true;
    return false;
}


std::string errno_text(std::string_view what, const fs::path& path, int code) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(code);
}

WalletError unreadable(std::string message) { return {WalletError::Kind::unreadable, std::move(message)}; }
WalletError damaged(std::string message) { return {WalletError::Kind::damaged, std::move(message)}; }

// The file's bytes, or none when there is no wallet. A file too large for a
// wallet is damaged; anything but a regular file (or a link to one inside the
// sync folder) in its place is unreadable: it is the user's, and never set
// aside or reset.
std::expected<std::optional<std::string>, WalletError> read_wallet_bytes(const fs::path& path) {
    auto bytes = read_file(path, kMaxWalletBytes, LinkTarget::inside_folder);
    if (bytes) return std::optional<std::string>(std::move(*bytes));
    if (bytes.error().not_found()) return std::optional<std::string>();
    if (bytes.error().too_large()) return std::unexpected(damaged(path.string() + ": too large for a wallet"));
    return std::unexpected(unreadable(bytes.error().message));
}

template <class T, class Read>
std::expected<void, std::string> read_member(const Json& object, std::string_view key, T& target, Read read) {
    auto it = object.find(std::string(key));
    if (it == object.end()) return {};
    auto value = read(*it, key);
    if (!value) return std::unexpected(value.error().message);
    target = *value;
    return {};
}

std::expected<void, std::string> read_id_list(const Json& object, std::vector<std::string>& target) {
    auto it = object.find("ownedUgcIds");
    if (it == object.end()) return {};
    if (!it->is_array()) return std::unexpected(std::string("ownedUgcIds: expected a list of texts"));
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < it->size(); ++i) {
        auto id = as_string((*it)[i], "ownedUgcIds/" + std::to_string(i));
        if (!id) return std::unexpected(id.error().message);
        ids.push_back(std::move(*id));
    }
    target = std::move(ids);
    return {};
}

std::atomic<uint64_t> g_temp_sequence{0};

std::expected<void, int> rename_file(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
    return {};
}

// Moves a damaged wallet out of the way without replacing an earlier one.
std::expected<fs::path, std::string> set_aside(const fs::path& path) {
    for (int n = 1; n <= 1000; ++n) {
        fs::path target = path;
        if (n > 1) target += '.' + std::to_string(n);
        target += ".corrupt";
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno == EEXIST) continue;
        return std::unexpected(errno_text("set aside", path, errno));
    }
    return std::unexpected(path.string() + ": no free name to set the damaged wallet aside");
}

// Why the lock file was not granted.
struct LockRefusal {
    std::string message;
    bool held = false;  // another program kept it past our patience
};

// The advisory lock shared with the other program that writes the wallet.
class WalletFileLock {
public:
    static std::expected<WalletFileLock, LockRefusal> acquire(const fs::path& sync) {
        fs::path path = sync / "wallet.json.lock";
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.get() < 0) return std::unexpected(LockRefusal{errno_text("open", path, errno)});
        // The other program holds it for one read-modify-write at most; a
        // lock held far longer than that belongs to a stuck program.
        // flock cannot wait with a time limit, so a busy lock is tried again
        // every 2 ms: the other holder keeps it for one read-modify-write.
        constexpr auto kPatience = std::chrono::seconds(5);
        auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) return std::unexpected(LockRefusal{errno_text("lock", path, errno)});
            if (std::chrono::steady_clock::now() >= deadline)
                return std::unexpected(LockRefusal{path.string() + ": held by another program", true});
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return WalletFileLock(fd.release());
    }
    WalletFileLock(WalletFileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    WalletFileLock& operator=(WalletFileLock&&) = delete;
    ~WalletFileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
    }

private:
    explicit WalletFileLock(int fd) : fd_(fd) {}
    int fd_;
};

std::mutex g_wallet_lock;
thread_local bool t_holds_wallet_lock = false;

// The last time a writer gave up on a lock file another program kept (under
// g_wallet_lock): writers that queued behind it would only wait as long again
// for the same lock, so they take its answer at once.
struct LockGivenUp {
    fs::path sync;
    std::string message;
    std::chrono::steady_clock::time_point at;
};
std::optional<LockGivenUp> g_lock_given_up;

}  // namespace

std::expected<WalletRecord, std::string> parse_wallet(std::string_view text) {
    auto parsed = parse_strict(text);
    if (!parsed) return std::unexpected(parsed.error().message);
    const Json& object = *parsed;
    if (!object.is_object()) return std::unexpected(std::string("expected an object"));
    WalletRecord r;
    std::expected<void, std::string> ok;
    auto u8 = [](const Json& v, std::string_view k) { return as_u8(v, k); };
    auto u32 = [](const Json& v, std::string_view k) { return as_u32(v, k); };
    auto u64 = [](const Json& v, std::string_view k) { return as_u64(v, k); };
    auto boolean = [](const Json& v, std::string_view k) { return as_bool(v, k); };
    auto text_value = [](const Json& v, std::string_view k) { return as_string(v, k); };
    for (auto step : {read_member(object, "v", r.v, u8), read_member(object, "copper", r.copper, u64),
                      read_member(object, "totalEarnedCopper", r.total_earned_copper, u64),
                      read_member(object, "catGoldTickets", r.cat_gold_tickets, u32),
                      read_member(object, "fishSilverTickets", r.fish_silver_tickets, u32),
                      read_member(object, "fishMysticTickets", r.fish_mystic_tickets, u32),
                      read_member(object, "starterCatBoxes", r.starter_cat_boxes, u32),
                      read_member(object, "starterFishDraws", r.starter_fish_draws, u32),
                      read_member(object, "ugcFreeClaimed", r.ugc_free_claimed, boolean),
                      read_id_list(object, r.owned_ugc_ids),
                      read_member(object, "royaltyDay", r.royalty_day, text_value),
                      read_member(object, "royaltyCopperToday", r.royalty_copper_today, u64),
                      read_member(object, "previewSeeded", r.preview_seeded, boolean),
                      read_member(object, "updatedAt", r.updated_at, u64)}) {
        if (!step) return std::unexpected(step.error());
    }
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!is_known_key(it.key())) r.unknown[it.key()] = it.value();
    return r;
}

std::string serialize_wallet(const WalletRecord& r) {
    RecordWriter w;
    w.add("v", static_cast<unsigned>(kWalletVersion))
        .add("copper", r.copper)
        .add("totalEarnedCopper", r.total_earned_copper)
        .add("catGoldTickets", r.cat_gold_tickets)
        .add("fishSilverTickets", r.fish_silver_tickets)
        .add("fishMysticTickets", r.fish_mystic_tickets)
        .add("starterCatBoxes", r.starter_cat_boxes)
        .add("starterFishDraws", r.starter_fish_draws)
        .add("ugcFreeClaimed", r.ugc_free_claimed)
        .add("ownedUgcIds", Json(r.owned_ugc_ids))
        .add("royaltyDay", r.royalty_day)
        .add("royaltyCopperToday", r.royalty_copper_today)
        .add("previewSeeded", r.preview_seeded)
        .add("updatedAt", r.updated_at);
    if (r.unknown.is_object())
        for (auto it = r.unknown.begin(); it != r.unknown.end(); ++it)
            if (!is_known_key(it.key())) w.add(it.key(), it.value());
    return w.finish();
}

WalletView wallet_view_of(const WalletRecord& r) {
    WalletView v;
    v.copper = r.copper;
    v.gold = r.copper / 10000;
    v.silver = (r.copper % 10000) / 100;
    v.rem_copper = r.copper % 100;
    v.total_earned_copper = r.total_earned_copper;
    v.cat_gold_tickets = r.cat_gold_tickets;
    v.fish_silver_tickets = r.fish_silver_tickets;
    v.fish_mystic_tickets = r.fish_mystic_tickets;
    v.starter_cat_boxes = r.starter_cat_boxes;
    v.starter_fish_draws = r.starter_fish_draws;
    v.ugc_free_claimed = r.ugc_free_claimed;
    v.owned_ugc_ids = r.owned_ugc_ids;
    return v;
}

std::string wallet_view_json(const WalletView& v) {
    RecordWriter w;
    w.add("copper", v.copper)
        .add("gold", v.gold)
        .add("silver", v.silver)
        .add("remCopper", v.rem_copper)
        .add("totalEarnedCopper", v.total_earned_copper)
        .add("catGoldTickets", v.cat_gold_tickets)
        .add("fishSilverTickets", v.fish_silver_tickets)
        .add("fishMysticTickets", v.fish_mystic_tickets)
        .add("starterCatBoxes", v.starter_cat_boxes)
        .add("starterFishDraws", v.starter_fish_draws)
        .add("ugcFreeClaimed", v.ugc_free_claimed)
        .add("ownedUgcIds", Json(v.owned_ugc_ids));
    return w.finish();
}

fs::path wallet_path(const fs::path& sync) { return sync / "wallet.json"; }

std::expected<WalletRecord, WalletError> load_wallet_record(const fs::path& sync) {
    fs::path path = wallet_path(sync);
    auto bytes = read_wallet_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return WalletRecord{};
    auto record = parse_wallet(**bytes);
    if (!record) return std::unexpected(damaged(path.string() + ": " + record.error()));
    return std::move(*record);
}

std::expected<WalletRecord, std::string> load_wallet(const fs::path& sync) {
    auto record = load_wallet_record(sync);
    if (!record) return std::unexpected(record.error().message);
    return std::move(*record);
}

std::expected<WalletView, std::string> load_wallet_view(const fs::path& sync) {
    if (sync.empty()) return wallet_view_of(WalletRecord{});
    auto record = load_wallet(sync);
    if (!record) return std::unexpected(record.error());
    return wallet_view_of(*record);
}

std::expected<WalletView, std::string> load_wallet_view() { return load_wallet_view(sync_folder()); }

std::expected<void, std::string> save_wallet(const fs::path& sync, const WalletRecord& record) {
    return save_wallet(sync, record, rename_file);
}

std::expected<void, std::string> save_wallet(const fs::path& sync, const WalletRecord& record,
                                             const WalletRename& rename) {
    std::error_code ec;
    fs::create_directories(sync, ec);
    if (ec) return std::unexpected("create " + sync.string() + ": " + ec.message());
    const std::string bytes = serialize_wallet(record);
    fs::path path = wallet_path(sync);
    // The process id keeps the other program's temporary files apart, the
    // sequence number this process's own writers; a name an earlier process
    // with the same id left behind is skipped.
    const std::string prefix = path.filename().string() + "." + std::to_string(::getpid()) + ".";
    auto pending = PendingFile::create(
        path, [&prefix](unsigned) { return prefix + std::to_string(g_temp_sequence.fetch_add(1)) + ".tmp"; },
        LinkTarget::inside_folder);
    if (!pending) return std::unexpected(pending.error().message);
    if (auto written = pending->write_flushed(bytes); !written) return std::unexpected(written.error().message);
    for (int attempt = 1;; ++attempt) {
        auto moved = rename(pending->temp(), pending->destination());
        if (moved) break;
        int code = moved.error();
        bool refused = code == EACCES || code == EPERM;
        if (!refused || attempt == 3) return std::unexpected(errno_text("rename", pending->temp(), code));
        // The other program may hold the wallet open for a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    pending->renamed();
    (void)flush_folder(sync);
    return {};
}

std::expected<WalletRecord, std::string> update_wallet(const fs::path& sync, const WalletChange& change) {
    if (sync.empty()) return std::unexpected(std::string("no sync folder"));
    if (t_holds_wallet_lock) panic("update_wallet called from inside a wallet change");
    const auto queued_at = std::chrono::steady_clock::now();
    std::lock_guard lock(g_wallet_lock);
    t_holds_wallet_lock = true;
    struct Release {
        ~Release() { t_holds_wallet_lock = false; }
    } release;
    if (g_lock_given_up && g_lock_given_up->sync == sync && g_lock_given_up->at >= queued_at)
        return std::unexpected(g_lock_given_up->message);

    std::error_code ec;
    fs::create_directories(sync, ec);
    if (ec) return std::unexpected("create " + sync.string() + ": " + ec.message());
    auto file_lock = WalletFileLock::acquire(sync);
    if (!file_lock) {
        if (file_lock.error().held)
            g_lock_given_up = LockGivenUp{sync, file_lock.error().message, std::chrono::steady_clock::now()};
        return std::unexpected(file_lock.error().message);
    }
    g_lock_given_up.reset();

    auto loaded = load_wallet_record(sync);
    if (!loaded && loaded.error().kind == WalletError::Kind::damaged) {
        // A writer that does not take the lock may be half-way through its
        // write: only a wallet that stays damaged is set aside.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        loaded = load_wallet_record(sync);
        if (!loaded && loaded.error().kind == WalletError::Kind::damaged) {
            auto aside = set_aside(wallet_path(sync));
            if (!aside) return std::unexpected(aside.error());
            loaded = WalletRecord{};
        }
    }
    if (!loaded) return std::unexpected(loaded.error().message);
    // Whatever version the file names, it is written back as 1; members this program does not
    // know travel along unchanged.
    WalletRecord record = std::move(*loaded);
    record.v = kWalletVersion;
    if (auto changed = change(record); !changed) return std::unexpected(changed.error());
    if (auto saved = save_wallet(sync, record); !saved) return std::unexpected(saved.error());
    return record;
}

uint64_t wallet_now_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

}  // namespace zephlin
