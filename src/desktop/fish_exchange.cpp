#include "desktop/fish_exchange.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
#include <thread>

#include "base/atomic_file.h"
#include "base/unique_fd.h"

namespace zephlin {

namespace {

template <class T>
using Read = std::expected<T, JsonError>;

std::unexpected<JsonError> fail(std::string message) { return std::unexpected(JsonError{std::move(message)}); }

Read<Json> parse_object(std::string_view text) {
    auto json = parse_strict(text);
    if (!json) return std::unexpected(json.error());
    if (!json->is_object()) return fail("expected an object");
    return json;
}

Read<PhysicalRect> rect_value(const Json& value, std::string_view key) {
    if (!value.is_object()) return fail(std::string(key) + ": expected an object");
    auto x = read_i32(value, "x");
    auto y = read_i32(value, "y");
    auto w = read_u32(value, "w");
    auto h = read_u32(value, "h");
    if (!x) return std::unexpected(x.error());
    if (!y) return std::unexpected(y.error());
    if (!w) return std::unexpected(w.error());
    if (!h) return std::unexpected(h.error());
    return PhysicalRect{*x, *y, *w, *h};
}

Read<PhysicalPoint> point_value(const Json& value, std::string_view key) {
    if (!value.is_object()) return fail(std::string(key) + ": expected an object");
    auto x = read_i32(value, "x");
    auto y = read_i32(value, "y");
    if (!x) return std::unexpected(x.error());
    if (!y) return std::unexpected(y.error());
    return PhysicalPoint{*x, *y};
}

Read<PhysicalRect> read_rect(const Json& object, std::string_view key) {
    auto it = object.find(std::string(key));
    if (it == object.end()) return fail(std::string(key) + ": missing");
    return rect_value(*it, key);
}

// Missing or null: none.
template <class T>
Read<std::optional<T>> optional_member(const Json& object, std::string_view key,
                                       Read<T> (*reader)(const Json&, std::string_view)) {
    auto it = object.find(std::string(key));
    if (it == object.end() || it->is_null()) return std::optional<T>();
    auto value = reader(*it, key);
    if (!value) return std::unexpected(value.error());
    return std::optional<T>(*value);
}

template <class E, size_t N>
Read<E> enum_value(const Json& value, std::string_view key, const std::array<std::pair<std::string_view, E>, N>& names) {
    if (!value.is_string()) return fail(std::string(key) + ": expected a string");
    const auto& text = value.get_ref<const std::string&>();
    for (const auto& [name, e] : names)
        if (text == name) return e;
    return fail(std::string(key) + ": unknown value");
}

constexpr std::array<std::pair<std::string_view, CatSide>, 4> kSides = {{
    {"left", CatSide::left}, {"right", CatSide::right}, {"bottom", CatSide::bottom}, {"front-right", CatSide::front_right},
}};
constexpr std::array<std::pair<std::string_view, FishState>, 4> kStates = {{
    {"idle", FishState::idle}, {"approach", FishState::approach}, {"pecking", FishState::pecking}, {"fled", FishState::fled},
}};
constexpr std::array<std::pair<std::string_view, CatAction>, 2> kActions = {{
    {"tap", CatAction::tap}, {"swat", CatAction::swat},
}};

Read<CatSide> side_value(const Json& value, std::string_view key) { return enum_value(value, key, kSides); }

Read<double> number_value(const Json& value, std::string_view key) { return as_f64(value, key); }

std::string_view side_name(CatSide side) {
    for (const auto& [name, s] : kSides)
        if (s == side) return name;
    return "left";
}

std::string_view state_name(FishState state) {
    for (const auto& [name, s] : kStates)
        if (s == state) return name;
    return "idle";
}

std::string rect_json(const PhysicalRect& r) {
    return RecordWriter().add("x", r.x).add("y", r.y).add("w", r.width).add("h", r.height).finish();
}

std::string point_json(const PhysicalPoint& p) { return RecordWriter().add("x", p.x).add("y", p.y).finish(); }

std::error_code errno_code(int code) { return std::error_code(code, std::generic_category()); }

// Opens for writing without following a link at the last component and without blocking
// on a FIFO, and refuses anything but a regular file (a file created exclusively is one).
// The folder is made, with its parents, only when the first attempt finds it missing.
int open_for_writing(const std::filesystem::path& dir, const std::filesystem::path& path, int extra_flags) {
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | extra_flags;
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0 && errno == ENOENT) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            errno = ec.value();
            return -1;
        }
        fd = ::open(path.c_str(), flags, 0644);
    }
    if (fd < 0 || (extra_flags & O_EXCL)) return fd;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

}  // namespace

// ---- Reading ----

std::expected<std::string, ExchangeReadError> read_exchange_file(const std::filesystem::path& path, size_t limit) {
    const auto unreadable = std::unexpected(ExchangeReadError::unreadable);
    const auto too_large = std::unexpected(ExchangeReadError::too_large);
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return unreadable;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return unreadable;
    if (uintmax_t(st.st_size) > limit) return too_large;
    // Room for the size the file has now and one byte more, grown while a file that is
    // being rewritten turns out longer; one byte past the limit tells it is too large.
    const size_t most = limit + 1;
    std::string bytes(size_t(st.st_size) + 1, '\0');
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got == most) break;
            bytes.resize(std::min(most, got * 2));
        }
        ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return unreadable;
        if (n == 0) break;
        got += size_t(n);
    }
    if (got > limit) return too_large;
    bytes.resize(got);
    return bytes;
}

std::expected<Fish, JsonError> parse_fish(std::string_view text) {
    auto json = parse_object(text);
    if (!json) return std::unexpected(json.error());
    const Json& o = *json;
    Fish f;
    auto v = read_u8(o, "v");
    if (!v) return std::unexpected(v.error());
    auto ts = read_u64(o, "ts");
    if (!ts) return std::unexpected(ts.error());
    auto pid = read_u32(o, "pid");
    if (!pid) return std::unexpected(pid.error());
    auto attached = read_bool(o, "attached");
    if (!attached) return std::unexpected(attached.error());
    auto tank = read_rect(o, "tank");
    if (!tank) return std::unexpected(tank.error());
    auto side = optional_member<CatSide>(o, "catSide", side_value);
    if (!side) return std::unexpected(side.error());
    auto glass_rect = optional_member<PhysicalRect>(o, "glassRect", rect_value);
    if (!glass_rect) return std::unexpected(glass_rect.error());
    auto state_it = o.find("state");
    if (state_it == o.end()) return fail("state: missing");
    auto state = enum_value(*state_it, "state", kStates);
    if (!state) return std::unexpected(state.error());
    auto peck_count = read_u32(o, "peckCount");
    if (!peck_count) return std::unexpected(peck_count.error());
    auto peck_seq = read_u64(o, "peckSeq");
    if (!peck_seq) return std::unexpected(peck_seq.error());
    auto glass = optional_member<PhysicalPoint>(o, "glass", point_value);
    if (!glass) return std::unexpected(glass.error());
    auto glance = optional_member<PhysicalPoint>(o, "glance", point_value);
    if (!glance) return std::unexpected(glance.error());
    auto nearest = optional_member<double>(o, "nearestB", number_value);
    if (!nearest) return std::unexpected(nearest.error());
    f.v = *v;
    f.ts = *ts;
    f.pid = *pid;
    f.attached = *attached;
    f.tank = *tank;
    f.cat_side = *side;
    f.glass_rect = *glass_rect;
    f.state = *state;
    f.peck_count = *peck_count;
    f.peck_seq = *peck_seq;
    f.glass = *glass;
    f.glance = *glance;
    f.nearest_b = *nearest;
    return f;
}

std::expected<Heartbeat, JsonError> parse_heartbeat(std::string_view text) {
    auto json = parse_object(text);
    if (!json) return std::unexpected(json.error());
    auto v = read_u8(*json, "v");
    if (!v) return std::unexpected(v.error());
    auto ts = read_u64(*json, "ts");
    if (!ts) return std::unexpected(ts.error());
    auto pid = read_u32(*json, "pid");
    if (!pid) return std::unexpected(pid.error());
    auto tank = read_rect(*json, "tank");
    if (!tank) return std::unexpected(tank.error());
    return Heartbeat{*v, *ts, *pid, *tank};
}

std::expected<CatEvent, JsonError> parse_cat_event(std::string_view text) {
    auto json = parse_object(text);
    if (!json) return std::unexpected(json.error());
    const Json& o = *json;
    auto v = read_u8(o, "v");
    if (!v) return std::unexpected(v.error());
    auto ts = read_u64(o, "ts");
    if (!ts) return std::unexpected(ts.error());
    auto seq = read_u64(o, "seq");
    if (!seq) return std::unexpected(seq.error());
    auto event_it = o.find("event");
    if (event_it == o.end()) return fail("event: missing");
    auto event = enum_value(*event_it, "event", kActions);
    if (!event) return std::unexpected(event.error());
    auto at_it = o.find("at");
    if (at_it == o.end()) return fail("at: missing");
    auto at = point_value(*at_it, "at");
    if (!at) return std::unexpected(at.error());
    auto contact_at = optional_u64(o, "contactAt");
    if (!contact_at) return std::unexpected(contact_at.error());
    return CatEvent{*v, *ts, *seq, *event, *at, *contact_at};
}

std::expected<CatAwayCommand, JsonError> parse_cat_away(std::string_view text) {
    auto json = parse_object(text);
    if (!json) return std::unexpected(json.error());
    const Json& o = *json;
    auto v = read_u8(o, "v");
    if (!v) return std::unexpected(v.error());
    auto active = read_bool(o, "active");
    if (!active) return std::unexpected(active.error());
    auto raid_id = read_string(o, "raidId");
    if (!raid_id) return std::unexpected(raid_id.error());
    auto target = read_string(o, "targetName");
    if (!target) return std::unexpected(target.error());
    auto started = read_u64(o, "startedAt");
    if (!started) return std::unexpected(started.error());
    auto ends = read_u64(o, "endsAt");
    if (!ends) return std::unexpected(ends.error());
    auto report = optional_string(o, "lastReport");
    if (!report) return std::unexpected(report.error());
    return CatAwayCommand{*v, *active, *raid_id, *target, *started, *ends, *report};
}

std::expected<CatAction, JsonError> parse_cat_action(std::string_view text) {
    for (const auto& [name, action] : kActions)
        if (text == name) return action;
    return fail("event: expected \"tap\" or \"swat\"");
}

std::optional<Fish> read_fish_state(const std::filesystem::path& path) {
    auto bytes = read_exchange_file(path);
    if (!bytes) return std::nullopt;
    auto fish = parse_fish(*bytes);
    if (!fish) return std::nullopt;
    return *fish;
}

std::expected<CatAwayCommand, ExchangeReadError> read_cat_away(const std::filesystem::path& path) {
    auto bytes = read_exchange_file(path, kCatAwayFileLimit);
    if (!bytes) return std::unexpected(bytes.error());
    auto command = parse_cat_away(*bytes);
    if (!command || command->v != 1) return std::unexpected(ExchangeReadError::unreadable);
    return *command;
}

uint64_t read_cat_event_seq(const std::filesystem::path& path) {
    auto bytes = read_exchange_file(path);
    if (!bytes) return 0;
    auto event = parse_cat_event(*bytes);
    return event ? event->seq : 0;
}

namespace {
bool fresh(uint8_t v, const PhysicalRect& tank, uint64_t ts, uint64_t now_ms) {
    return v == 1 && tank.width != 0 && tank.height != 0 && now_ms >= ts && now_ms - ts <= kFishFreshMs;
}
}  // namespace

bool fish_state_fresh(const Fish& fish, uint64_t now_ms) { return fresh(fish.v, fish.tank, fish.ts, now_ms); }

bool heartbeat_alive(const Heartbeat& h, uint64_t now_ms) { return h.pid != 0 && fresh(h.v, h.tank, h.ts, now_ms); }

bool fish_heartbeat_alive(const std::filesystem::path& sync_dir, uint64_t now_ms) {
    if (sync_dir.empty()) return false;
    auto bytes = read_exchange_file(sync_dir / kFishGlassFile);
    if (!bytes) return false;
    auto heartbeat = parse_heartbeat(*bytes);
    return heartbeat && heartbeat_alive(*heartbeat, now_ms);
}

// ---- Writing ----

std::string write_fish(const Fish& f) {
    RecordWriter w;
    w.add("v", f.v).add("ts", f.ts).add("pid", f.pid).add("attached", f.attached).add_raw("tank", rect_json(f.tank));
    if (f.cat_side) w.add("catSide", side_name(*f.cat_side));
    else w.add_null("catSide");
    if (f.glass_rect) w.add_raw("glassRect", rect_json(*f.glass_rect));
    w.add("state", state_name(f.state)).add("peckCount", f.peck_count).add("peckSeq", f.peck_seq);
    if (f.glass) w.add_raw("glass", point_json(*f.glass));
    else w.add_null("glass");
    if (f.glance) w.add_raw("glance", point_json(*f.glance));
    if (f.nearest_b) w.add("nearestB", *f.nearest_b);
    return w.finish();
}

std::string write_cat_window_state(const CatWindowState& s) {
    RecordWriter w;
    w.add("v", 1).add("ts", s.ts).add("pid", s.pid).add_raw("rect", rect_json(s.rect)).add("dpi", s.dpi)
        .add("visible", s.visible);
    if (s.peeking) w.add("peeking", true);
    return w.finish();
}

std::string write_cat_event(const CatEvent& e) {
    RecordWriter w;
    w.add("v", 1).add("ts", e.ts).add("seq", e.seq).add("event", cat_action_name(e.event)).add_raw("at", point_json(e.at));
    if (e.contact_at) w.add("contactAt", *e.contact_at);
    return w.finish();
}

std::string write_cat_profile(const CatProfileSnapshot& p) {
    return RecordWriter()
        .add("v", 1)
        .add("ts", p.ts)
        .add("pid", p.pid)
        .add("name", p.name)
        .add("skinId", p.skin_id)
        .add_raw("accessories", "[]")
        .finish();
}

std::string_view cat_action_name(CatAction action) { return action == CatAction::swat ? "swat" : "tap"; }

namespace {

void wait_ms(std::chrono::milliseconds ms) {
    if (ms.count() > 0) std::this_thread::sleep_for(ms);
}

}  // namespace

int replace_by_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// A rename over an existing file makes ext4 start writing the new file's data at once and
// free the old file's blocks (with online discard, the thread waits for the discard): for
// a file replaced every second that is most of the cost of keeping it current. Swapping
// the two names instead, then removing the old file, leaves the short-lived data in the
// page cache. A reader finds the old file or the new one under the target, never none.
int replace_by_swap(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        if (::unlink(from.c_str()) == 0 || errno != EISDIR) return 0;
        // A folder stood at the target, which a rename would have refused: put it back.
        (void)::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
        return EISDIR;
    }
    // No target yet, or a file system that cannot swap names.
    if (errno == ENOENT || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return replace_by_rename(from, to);
    return errno;
}

ExchangeFileOps system_exchange_file_ops() { return ExchangeFileOps{.rename = replace_by_rename, .wait = wait_ms}; }

ExchangeFileOps frequent_exchange_file_ops() { return ExchangeFileOps{.rename = replace_by_swap, .wait = wait_ms}; }

std::atomic<uint64_t>& exchange_file_counter() {
    static std::atomic<uint64_t> counter{0};
    return counter;
}

// The temporary files are not flushed to disk: they are replaced within a second or on the
// next contact, and the other side only ever reads the latest.
std::expected<void, std::error_code> write_shared_file(const std::filesystem::path& dir, std::string_view name,
                                                       std::string_view bytes, uint64_t now_ms,
                                                       const ExchangeFileOps& ops) {
    // The fish-tank program may put a link in the file's place: it is followed only to a
    // file inside the sync folder, and the temporary file goes next to that file.
    auto target = resolve_target(dir / std::string(name), LinkTarget::inside_folder);
    if (!target) return std::unexpected(errno_code(target.error().code));
    const uint64_t n = exchange_file_counter().fetch_add(1);
    const auto folder = target->parent_path();
    const auto temp = folder / (".cat-" + std::to_string(getpid()) + "-" + std::to_string(now_ms) + "-" + std::to_string(n) + ".tmp");
    int fd = open_for_writing(folder, temp, O_EXCL);
    if (fd < 0) return std::unexpected(errno_code(errno));
    const bool written = write_all(fd, bytes);
    const int write_errno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temp.c_str());
        return std::unexpected(errno_code(written ? EIO : write_errno));
    }
    // The other side may hold the target for a moment: access denied and busy are retried.
    static constexpr std::array<int, 5> kWaitsMs = {0, 2, 5, 10, 15};
    int last = 0;
    for (int wait : kWaitsMs) {
        ops.wait(std::chrono::milliseconds(wait));
        last = ops.rename(temp, *target);
        if (last == 0) return {};
        if (last != EACCES && last != EPERM && last != EBUSY) break;
    }
    ::unlink(temp.c_str());
    return std::unexpected(errno_code(last));
}

std::expected<void, std::error_code> write_profile_file(const std::filesystem::path& dir, std::string_view bytes) {
    auto target = resolve_target(dir / std::string(kCatProfileFile), LinkTarget::inside_folder);
    if (!target) return std::unexpected(errno_code(target.error().code));
    const auto folder = target->parent_path();
    // The name is fixed (the fish-tank program may see it), so whatever holds it is removed
    // and the file created new: a link or a hard link planted there never takes the write.
    const auto temp = folder / (std::string(kCatProfileFile) + "." + std::to_string(getpid()) + ".tmp");
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) return std::unexpected(errno_code(errno));
    int fd = open_for_writing(folder, temp, O_EXCL);
    if (fd < 0) return std::unexpected(errno_code(errno));
    const bool written = write_all(fd, bytes);
    const int write_errno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) return std::unexpected(errno_code(written ? EIO : write_errno));
    if (int failed = replace_by_swap(temp, *target)) return std::unexpected(errno_code(failed));
    return {};
}

// ---- Geometry and the bout ----

std::optional<CatWindowGeometry> cat_window_geometry(platform::DesktopWindows& windows, uint64_t handle, double scale) {
    const auto facts = windows.window_geometry(handle);
    const auto& outer = facts.outer;
    if (!outer || outer->left >= outer->right || outer->top >= outer->bottom) return std::nullopt;
    const auto& client = facts.client;
    if (!client) return std::nullopt;
    CatWindowGeometry g;
    g.rect = PhysicalRect{outer->left, outer->top, uint32_t(int64_t(outer->right) - outer->left),
                          uint32_t(int64_t(outer->bottom) - outer->top)};
    g.scale = scale > 0 && std::isfinite(scale) ? scale : 1.0;
    g.visible = facts.shown.value_or(false);
    g.origin = PhysicalPoint{client->left, client->top};
    return g;
}

PhysicalRect fish_rect(const Fish& fish) { return fish.glass_rect ? *fish.glass_rect : fish.tank; }

bool fish_contact_test(const PhysicalRect& cat, double scale, bool visible, const Fish& fish) {
    if (!visible || !fish.attached) return false;
    const PhysicalRect t = fish_rect(fish);
    if (cat.width == 0 || cat.height == 0 || t.width == 0 || t.height == 0 || !fish.cat_side) return false;
    const int64_t gap = int64_t(std::ceil(48.0 * scale));
    const int64_t w_left = cat.x, w_top = cat.y, w_right = w_left + cat.width, w_bottom = w_top + cat.height;
    const int64_t t_left = t.x, t_top = t.y, t_right = t_left + t.width, t_bottom = t_top + t.height;
    switch (*fish.cat_side) {
        case CatSide::left:
            return std::llabs(w_right - t_left) <= gap && w_top < t_bottom && w_bottom > t_top;
        case CatSide::right:
            return std::fabs(double(t_right - w_left)) <= std::max(140.0 * scale, 0.65 * double(cat.width)) &&
                   std::fabs(double(t_bottom - w_bottom)) <= std::max(double(cat.height) / 3.0, 48.0 * scale);
        case CatSide::bottom:
            return std::llabs(w_top - t_bottom) <= gap && w_left < t_right && t_left < w_right;
        case CatSide::front_right:
            return std::llabs(w_bottom - t_bottom) <= gap && w_left < t_right && t_left < w_right && w_top < t_bottom &&
                   w_bottom > t_top;
    }
    return false;
}

std::optional<PhysicalPoint> contact_point(const Fish& fish) {
    const PhysicalRect t = fish_rect(fish);
    if (t.width == 0 || t.height == 0) return std::nullopt;
    if (fish.glass) return fish.glass;
    if (fish.glance) return fish.glance;
    auto at = [&](int64_t dx, int64_t dy) {
        auto clamp = [](int64_t v) {
            return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        };
        return PhysicalPoint{clamp(int64_t(t.x) + dx), clamp(int64_t(t.y) + dy)};
    };
    const int64_t w = t.width, h = t.height;
    if (!fish.cat_side) return at(w / 2, h / 2);
    switch (*fish.cat_side) {
        case CatSide::left: return at(w / 6, 2 * h / 3);
        case CatSide::right:
        case CatSide::front_right: return at(5 * w / 6, 2 * h / 3);
        case CatSide::bottom: return at(w / 2, 5 * h / 6);
    }
    return at(w / 2, h / 2);
}

bool contact_point_covered(platform::DesktopWindows& windows, const Fish& fish) {
    auto point = contact_point(fish);
    if (!point) return false;
    return windows.covered_by_other_window(platform::Point{point->x, point->y}, std::nullopt, fish.pid);
}

void update_contact_bout(FishContact& c, const Fish& f) {
    if (f.state != FishState::approach && f.state != FishState::pecking) {
        c.bout_fish.reset();
        c.bout_start_seq = 0;
        c.tap_sent = false;
        c.swat_sent = false;
        return;
    }
    const bool new_bout = !c.bout_fish || f.pid != c.bout_fish->pid || f.peck_seq < c.bout_fish->peck_seq ||
                          f.peck_count < c.bout_fish->peck_count ||
                          (f.state == FishState::approach && (c.tap_sent || c.swat_sent));
    if (new_bout) {
        c.bout_start_seq = f.peck_seq;
        c.tap_sent = false;
        c.swat_sent = false;
    }
    c.bout_fish = f;
}

}  // namespace zephlin
