#include "rewards/activity.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <system_error>
#include <tuple>

#include "base/log.h"

namespace zephlin {

namespace {

constexpr std::string_view kTotalsKeys[] = {"days", "pending", "all", "unsent", "seconds", "sequence", "generation"};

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

std::expected<Counts, JsonError> parse_counts(const Json& value, std::string_view what) {
    if (!value.is_object()) return std::unexpected(JsonError{std::string(what) + ": expected an object"});
    auto keys = read_u64(value, "keys");
    if (!keys) return std::unexpected(JsonError{std::string(what) + "." + keys.error().message});
    auto meters = read_f64(value, "meters");
    if (!meters) return std::unexpected(JsonError{std::string(what) + "." + meters.error().message});
    return Counts{*keys, *meters};
}

std::expected<Batch, JsonError> parse_batch(const Json& value) {
    if (!value.is_object()) return std::unexpected(JsonError{"pending: expected an object or null"});
    Batch b;
    auto seq = read_u64(value, "seq");
    auto keys = read_u64(value, "keys");
    auto meters = read_f64(value, "meters");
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

// A decimal day number that fits 32 bits; a leading "-" allowed.
std::optional<int32_t> parse_day(std::string_view text) {
    bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty() || text.size() > 10) return std::nullopt;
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
    KnownMembers known = known_member;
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

LoadedTotals load_totals(const std::filesystem::path& path, const LeaderboardConsent& consent, const LogLine& log) {
    LoadedTotals result;
    auto text = read_file(path);
    if (!text) {
        if (text.error().not_found()) {
            result.source = TotalsSource::missing;
        } else {
            // The counts are there but out of reach: never replace them in this run.
            result.source = TotalsSource::unreadable;
            result.totals.keep_file = true;
            log("activity.json could not be read (" + text.error().message +
                              "); it is left untouched until the next start");
        }
    } else if (auto parsed = parse_totals(*text)) {
        result.totals = std::move(*parsed);
        result.source = TotalsSource::loaded;
    } else {
        // Keep the damaged file aside before a save can replace it.
        auto corrupt = path;
        corrupt += ".corrupt";
        if (auto kept = write_file_atomic(corrupt, *text); kept) {
            result.source = TotalsSource::damaged;
            log("activity.json is damaged (" + parsed.error().message +
                              "); kept as activity.json.corrupt, counting starts over");
        } else {
            result.source = TotalsSource::unreadable;
            result.totals.keep_file = true;
            log("activity.json is damaged (" + parsed.error().message + ") and could not be kept aside (" +
                              kept.error().message + "); it is left untouched until the next start");
        }
    }
    result.totals.dirty = false;
    if (result.totals.generation != consent.generation || !consent.joined)
        reset_leaderboard_share(result.totals, consent.generation);
    return result;
}

void record_activity(Totals& totals, int32_t day, uint64_t keys, double meters, bool joined) {
    if (!std::isfinite(meters)) meters = 0.0;
    if (keys == 0 && meters == 0.0) return;
    totals.dirty = true;
    Counts& d = totals.days[day];
    d.keys += keys;
    d.meters += meters;
    totals.all.keys += keys;
    totals.all.meters += meters;
    if (joined) {
        totals.unsent.keys += keys;
        totals.unsent.meters += meters;
    }
}

void reset_leaderboard_share(Totals& totals, uint64_t generation) {
    totals.unsent = Counts{};
    totals.seconds = 0;
    totals.pending.reset();
    totals.generation = generation;
    totals.dirty = true;
}

std::expected<void, FileError> save_totals(Totals& totals, const std::filesystem::path& path) {
    if (!totals.dirty) return {};
    if (totals.keep_file)
        return std::unexpected(FileError{EACCES, "activity.json is kept untouched in this run: " + path.string()});
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return std::unexpected(FileError{ec.value(), "create " + path.parent_path().string() + ": " + ec.message()});
    }
    auto temp = temp_path(path);
    if (auto written = write_file_flushed(temp, write_totals(totals)); !written) return written;
    if (::rename(temp.c_str(), path.c_str()) != 0) return errno_file_error("rename", temp);
    totals.dirty = false;
    return {};
}

StatsSummary stats_summary(const Totals& totals, int32_t today) {
    StatsSummary s;
    if (auto it = totals.days.find(today); it != totals.days.end()) s.today = it->second;
    int64_t monday = int64_t(today) - ((int64_t(today) + 3) % 7 + 7) % 7;
    for (auto it = totals.days.lower_bound(int32_t(std::max<int64_t>(monday, INT32_MIN)));
         it != totals.days.end() && it->first <= today; ++it) {
        s.week.keys += it->second.keys;
        s.week.meters += it->second.meters;
    }
    s.all = totals.all;
    return s;
}

}  // namespace zephlin
