#include "rewards/activity.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <tuple>

#include "base/log.h"

namespace zephlin {

namespace {

constexpr std::string_view kTotalsKeys[] = {"days", "pending", "all", "unsent", "seconds", "sequence", "generation"};
// The members in file order: the positions of the array form.
constexpr std::string_view kTotalsKeysInOrder[] = {"days",    "all",      "unsent",    "seconds",
                                                   "pending", "sequence", "generation"};

bool is_totals_key(std::string_view key) {
    for (auto k : kTotalsKeys)
        if (k == key) return true;
    return false;
}

// Which repeated members make the document invalid: the known ones of every
// record, and every day of "days" (a day given twice is ambiguous).
bool known_member(std::string_view object, std::string_view key) {
    if (object.empty()) return is_totals_key(key);
    if (object == "/days") return true;
    if (object == "/pending") return key == "seq" || key == "keys" || key == "meters" || key == "seconds";
    return key == "keys" || key == "meters";  // "/all", "/unsent", "/days/N"
}

// The same rule for the array form, whose members are named by position:
// "/0" is "days", "/4" is "pending" and so on.
bool known_member_by_position(std::string_view object, std::string_view key) {
    if (object.size() < 2 || object[1] < '0' || object[1] > '6' || (object.size() > 2 && object[2] != '/'))
        return false;  // not inside one of the seven members
    std::string named = "/";
    named += kTotalsKeysInOrder[object[1] - '0'];
    named += object.substr(2);
    return known_member(named, key);
}

// A distance is finite and not negative.
std::expected<double, JsonError> read_meters(const Json& object) {
    auto meters = read_f64(object, "meters");
    if (meters && !(std::isfinite(*meters) && *meters >= 0.0))
        return std::unexpected(JsonError{"meters: expected a finite distance, not negative"});
    return meters;
}

std::expected<Counts, JsonError> parse_counts(const Json& value, std::string_view what) {
    if (!value.is_object()) return std::unexpected(JsonError{std::string(what) + ": expected an object"});
    auto keys = read_u64(value, "keys");
    if (!keys) return std::unexpected(JsonError{std::string(what) + "." + keys.error().message});
    auto meters = read_meters(value);
    if (!meters) return std::unexpected(JsonError{std::string(what) + "." + meters.error().message});
    return Counts{*keys, *meters};
}

std::expected<Batch, JsonError> parse_batch(const Json& value) {
    if (!value.is_object()) return std::unexpected(JsonError{"pending: expected an object or null"});
    Batch b;
    auto seq = read_u64(value, "seq");
    auto keys = read_u64(value, "keys");
    auto meters = read_meters(value);
    auto seconds = read_u64(value, "seconds");
    for (const JsonError* e : {seq ? nullptr : &seq.error(), keys ? nullptr : &keys.error(),
                               meters ? nullptr : &meters.error(), seconds ? nullptr : &seconds.error()})
        if (e) return std::unexpected(JsonError{"pending." + e->message});
    b.seq = *seq;
    b.keys = *keys;
    b.meters = *meters;
    b.seconds = *seconds;
    return b;
}

// A day number in the one form the writer uses: decimal, fits 32 bits, a
// leading "-" allowed, no leading zeros and no "-0" (so "7" and "007" can
// never both name day 7).
std::optional<int32_t> parse_day(std::string_view text) {
    bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty() || text.size() > 10) return std::nullopt;
    if (text.front() == '0' && (text.size() > 1 || negative)) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return int32_t(value);
}

std::expected<std::map<int32_t, Counts>, JsonError> parse_days(const Json& value) {
    if (!value.is_object()) return std::unexpected(JsonError{"days: expected an object"});
    std::map<int32_t, Counts> days;
    for (auto it = value.begin(); it != value.end(); ++it) {
        auto day = parse_day(it.key());
        if (!day) return std::unexpected(JsonError{"days: \"" + it.key() + "\" is not a day number"});
        auto counts = parse_counts(it.value(), "days." + it.key());
        if (!counts) return std::unexpected(counts.error());
        if (!days.emplace(*day, *counts).second)
            return std::unexpected(JsonError{"days: day " + std::to_string(*day) + " given twice"});
    }
    return days;
}

// The seven members, by name (object form) or by position (array form).
std::expected<Totals, JsonError> parse_members(const Json* days, const Json* all, const Json* unsent,
                                               const Json* seconds, const Json* pending, const Json* sequence,
                                               const Json* generation) {
    Totals t;
    if (days) {
        auto d = parse_days(*days);
        if (!d) return std::unexpected(d.error());
        t.days = std::move(*d);
    }
    if (all) {
        auto c = parse_counts(*all, "all");
        if (!c) return std::unexpected(c.error());
        t.all = *c;
    }
    if (unsent) {
        auto c = parse_counts(*unsent, "unsent");
        if (!c) return std::unexpected(c.error());
        t.unsent = *c;
    }
    for (auto [value, target, name] : {std::tuple{seconds, &t.seconds, "seconds"},
                                       std::tuple{sequence, &t.sequence, "sequence"},
                                       std::tuple{generation, &t.generation, "generation"}}) {
        if (!value) continue;
        auto v = as_u64(*value, name);
        if (!v) return std::unexpected(v.error());
        *target = *v;
    }
    if (pending && !pending->is_null()) {
        auto b = parse_batch(*pending);
        if (!b) return std::unexpected(b.error());
        t.pending = *b;
    }
    return t;
}

const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The temporary file: the same name with the extension "tmp".
std::filesystem::path temp_path(const std::filesystem::path& path) {
    auto temp = path;
    temp.replace_extension("tmp");
    return temp;
}

}  // namespace

std::expected<Totals, JsonError> parse_totals(std::string_view text) {
    auto first = text.find_first_not_of(" \t\r\n");
    bool array_form = first != std::string_view::npos && text[first] == '[';
    KnownMembers known = array_form ? KnownMembers(known_member_by_position) : KnownMembers(known_member);
    auto doc = parse_strict(text, &known);
    if (!doc) return std::unexpected(doc.error());
    if (doc->is_array()) {
        if (doc->size() != 7) return std::unexpected(JsonError{"expected the seven members of the totals"});
        const Json& a = *doc;
        return parse_members(&a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6]);
    }
    if (!doc->is_object()) return std::unexpected(JsonError{"expected an object"});
    const Json& o = *doc;
    return parse_members(member(o, "days"), member(o, "all"), member(o, "unsent"), member(o, "seconds"),
                         member(o, "pending"), member(o, "sequence"), member(o, "generation"));
}

std::string counts_json(const Counts& counts) {
    RecordWriter w;
    w.add("keys", counts.keys).add("meters", counts.meters);
    return w.finish();
}

void write_counts(RecordWriter& writer, std::string_view key, const Counts& counts) {
    writer.add_raw(key, counts_json(counts));
}

Json counts_to_value(const Counts& counts) { return Json{{"keys", counts.keys}, {"meters", counts.meters}}; }

std::string write_totals(const Totals& t) {
    std::string days = "{";
    for (const auto& [day, counts] : t.days) {
        if (days.size() > 1) days += ',';
        days += '"' + std::to_string(day) + "\":" + counts_json(counts);
    }
    days += '}';
    RecordWriter w;
    w.add_raw("days", days);
    write_counts(w, "all", t.all);
    write_counts(w, "unsent", t.unsent);
    w.add("seconds", t.seconds);
    if (t.pending) {
        RecordWriter b;
        b.add("seq", t.pending->seq).add("keys", t.pending->keys).add("meters", t.pending->meters);
        b.add("seconds", t.pending->seconds);
        w.add_raw("pending", b.finish());
    } else {
        w.add_null("pending");
    }
    w.add("sequence", t.sequence).add("generation", t.generation);
    return w.finish();
}

namespace {

std::filesystem::path corrupt_path(const std::filesystem::path& path) {
    auto corrupt = path;
    corrupt += ".corrupt";
    return corrupt;
}

// Keeps a damaged file as "activity.json.corrupt": the bytes read are written
// there; a file too large to read is moved there whole.
std::expected<void, FileError> keep_aside(const std::filesystem::path& path, const std::optional<std::string>& bytes) {
    if (bytes) return write_file_atomic(corrupt_path(path), *bytes);
    if (::rename(path.c_str(), corrupt_path(path).c_str()) != 0) return errno_file_error("rename", path);
    (void)flush_folder(path.parent_path());
    return {};
}

// What one look at the file found: valid totals, nothing, an I/O error, or
// damage (with the bytes, when they could be read whole).
struct FileLook {
    enum class Kind { missing, valid, damaged, unreadable } kind = Kind::missing;
    Totals totals;
    std::optional<std::string> bytes;
    std::string reason;
};

FileLook look_at(const std::filesystem::path& path) {
    FileLook look;
    auto text = read_file(path, kMaxActivityFileBytes);
    if (!text) {
        if (text.error().not_found()) return look;
        look.kind = text.error().too_large() ? FileLook::Kind::damaged : FileLook::Kind::unreadable;
        look.reason = text.error().message;
        return look;
    }
    auto parsed = parse_totals(*text);
    if (!parsed) {
        look.kind = FileLook::Kind::damaged;
        look.reason = parsed.error().message;
        look.bytes = std::move(*text);
        return look;
    }
    look.kind = FileLook::Kind::valid;
    look.totals = std::move(*parsed);
    return look;
}

double add_meters(double a, double b) {
    double sum = a + b;
    return std::isfinite(sum) ? sum : std::numeric_limits<double>::max();
}

void add_counts(Counts& into, const Counts& more) {
    into.keys += more.keys;  // plain wrapping addition, as for every count
    into.meters = add_meters(into.meters, more.meters);
}

uint64_t add_saturating(uint64_t a, uint64_t b) {
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

// The file held since start has become readable (or was kept aside): make it
// safe to write, or tell why not. Logs what changed.
std::expected<void, FileError> settle_kept_file(Totals& totals, const std::filesystem::path& path, const LogLine& log) {
    FileLook look = look_at(path);
    switch (look.kind) {
        case FileLook::Kind::unreadable:
            return std::unexpected(FileError{EIO, "activity.json still cannot be read (" + look.reason +
                                                      "); it is left untouched"});
        case FileLook::Kind::missing:
            log("activity.json is gone; this run's counts are saved in its place");
            break;
        case FileLook::Kind::valid:
            merge_kept_totals(totals, look.totals);
            log("activity.json can be read again; this run's counts are added to it");
            break;
        case FileLook::Kind::damaged:
            if (auto kept = keep_aside(path, look.bytes); !kept)
                return std::unexpected(FileError{kept.error().code, "activity.json is damaged and still cannot be kept aside (" +
                                                                        kept.error().message + ")"});
            log("activity.json is damaged (" + look.reason +
                "); kept as activity.json.corrupt, this run's counts are saved in its place");
            break;
    }
    totals.keep_file = false;
    totals.dirty = true;
    return {};
}

// A failed save: the first of a run of failures is logged, not every retry.
std::unexpected<FileError> save_failed(Totals& totals, FileError error, const LogLine& log) {
    if (!totals.save_failing) log("activity.json not saved: " + error.message);
    totals.save_failing = true;
    return std::unexpected(std::move(error));
}

}  // namespace

LoadedTotals load_totals(const std::filesystem::path& path, const LeaderboardConsent& consent, const LogLine& log) {
    LoadedTotals result;
    FileLook look = look_at(path);
    switch (look.kind) {
        case FileLook::Kind::missing: result.source = TotalsSource::missing; break;
        case FileLook::Kind::valid:
            result.totals = std::move(look.totals);
            result.source = TotalsSource::loaded;
            break;
        case FileLook::Kind::unreadable:
            // The counts are there but out of reach: never replace them until
            // they can be read again.
            result.source = TotalsSource::unreadable;
            result.totals.keep_file = true;
            log("activity.json could not be read (" + look.reason +
                "); it is left untouched, and this run's counts are added to it once it can be read");
            break;
        case FileLook::Kind::damaged:
            // Keep the damaged file aside before a save can replace it.
            if (auto kept = keep_aside(path, look.bytes); kept) {
                result.source = TotalsSource::damaged;
                log("activity.json is damaged (" + look.reason + "); kept as activity.json.corrupt, counting starts over");
            } else {
                result.source = TotalsSource::unreadable;
                result.totals.keep_file = true;
                log("activity.json is damaged (" + look.reason + ") and could not be kept aside (" +
                    kept.error().message + "); it is left untouched until it can be");
            }
            break;
    }
    result.totals.dirty = false;
    if (result.totals.generation != consent.generation || !consent.joined)
        reset_leaderboard_share(result.totals, consent.generation);
    return result;
}

void record_activity(Totals& totals, int32_t day, uint64_t keys, double meters, bool joined) {
    if (!std::isfinite(meters) || meters < 0.0) meters = 0.0;
    if (keys == 0 && meters == 0.0) return;
    totals.dirty = true;
    const Counts pass{keys, meters};
    // Metres saturate at the largest finite value, so the file always reads back.
    add_counts(totals.days[day], pass);
    add_counts(totals.all, pass);
    if (joined) add_counts(totals.unsent, pass);
}

void merge_kept_totals(Totals& run, const Totals& kept) {
    for (const auto& [day, counts] : kept.days) add_counts(run.days[day], counts);
    add_counts(run.all, kept.all);
    const bool batch_of_this_run = run.pending.has_value();
    if (kept.generation == run.generation) {
        add_counts(run.unsent, kept.unsent);
        run.seconds = add_saturating(run.seconds, kept.seconds);
        if (kept.pending && !run.pending) {
            run.pending = kept.pending;
        } else if (kept.pending) {
            // Two batches: the kept one goes back into the unsent share.
            add_counts(run.unsent, Counts{kept.pending->keys, kept.pending->meters});
            run.seconds = add_saturating(run.seconds, kept.pending->seconds);
        }
    }
    // Numbers already used by the kept file are never reused.
    run.sequence = std::max(run.sequence, kept.sequence);
    if (batch_of_this_run && run.pending->seq <= kept.sequence) run.pending->seq = ++run.sequence;
    run.dirty = true;
}

void reset_leaderboard_share(Totals& totals, uint64_t generation) {
    totals.unsent = Counts{};
    totals.seconds = 0;
    totals.pending.reset();
    totals.generation = generation;
    totals.dirty = true;
}

std::expected<void, FileError> save_totals(Totals& totals, const std::filesystem::path& path, const LogLine& log) {
    if (!totals.dirty) return {};
    if (totals.keep_file) {
        if (auto settled = settle_kept_file(totals, path, log); !settled)
            return save_failed(totals, std::move(settled.error()), log);
    }
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            return save_failed(
                totals, FileError{ec.value(), "create " + path.parent_path().string() + ": " + ec.message()}, log);
    }
    // Through a link, the file it names is replaced in its own folder.
    auto pending = PendingFile::create(path, numbered_temp_names(temp_path(path).filename().string()));
    if (!pending) return save_failed(totals, std::move(pending.error()), log);
    if (auto written = pending->write_flushed(write_totals(totals)); !written)
        return save_failed(totals, std::move(written.error()), log);
    if (auto committed = pending->commit(); !committed) return save_failed(totals, std::move(committed.error()), log);
    totals.dirty = false;
    totals.save_failing = false;
    return {};
}

StatsSummary stats_summary(const Totals& totals, int32_t today) {
    StatsSummary s;
    if (auto it = totals.days.find(today); it != totals.days.end()) s.today = it->second;
    int64_t monday = int64_t(today) - ((int64_t(today) + 3) % 7 + 7) % 7;
    for (auto it = totals.days.lower_bound(int32_t(std::max<int64_t>(monday, INT32_MIN)));
         it != totals.days.end() && it->first <= today; ++it) {
        add_counts(s.week, it->second);
    }
    s.all = totals.all;
    return s;
}

}  // namespace zephlin
