#include "rewards/leaderboard.h"

#include <atomic>
#include <limits>

#include "base/json.h"
#include "base/utf8.h"
#include "base/version.h"

namespace zephlin {

namespace {

using namespace std::chrono;

// The first 120 bytes of a reply, each ill-formed UTF-8 subpart replaced by U+FFFD.
std::string reply_excerpt(std::string_view reply) { return utf8_lossy(reply.substr(0, 120)); }

std::string seq_text(uint64_t seq) { return "leaderboard seq " + std::to_string(seq); }

std::string submit_url(const LeaderboardDeps& deps) { return deps.api_base + std::string(kLeaderboardSubmitPath); }

// The user is still joined with the same name and generation as when the batch was taken.
bool still_same_consent(LeaderboardHost& host, const std::string& name, uint64_t generation) {
    LeaderboardSettings now = host.settings();
    return now.joined() && now.generation == generation && now.name == name;
}

void clear_pending_if(Totals& totals, uint64_t seq) {
    if (totals.pending && totals.pending->seq == seq) {
        totals.pending.reset();
        totals.dirty = true;
    }
}

// What the lock-held part of a checkpoint (or of the exit) found.
struct Prepared {
    std::optional<Batch> batch;
    std::optional<std::string> id;
    std::optional<std::string> name;
    bool saved = false;
    uint64_t generation = 0;
};

Prepared prepare(LeaderboardDeps& deps, bool due) {
    Prepared p;
    deps.host->with_settings_and_totals([&](const LeaderboardSettings& s, Totals& totals) {
        p.id = s.install_id;
        if (s.joined()) p.name = s.name;
        if (due && p.id && p.name) p.batch = take_pending_batch(totals);
        p.saved = save_totals(totals, deps.activity_path, deps.log).has_value();
        p.generation = s.generation;
    });
    return p;
}

void periodic_checkpoint(LeaderboardDeps& deps, bool due) {
    Prepared p = prepare(deps, due);
    if (!p.saved || !p.batch) return;
    std::string body = write_leaderboard_entry(*p.id, *p.name, kVersion, *p.batch);
    if (!still_same_consent(*deps.host, *p.name, p.generation)) return;

    const uint64_t seq = p.batch->seq;
    auto reply = net::http_post_retrying_proxy(deps.transport, submit_url(deps), std::move(body), deps.env,
                                               deps.shutdown);
    if (!reply) {
        deps.log(seq_text(seq) + " failed: " + reply.error());
    } else if (leaderboard_reply_accepted(*reply)) {
        deps.host->with_totals([&](Totals& totals) { clear_pending_if(totals, seq); });
        deps.log(seq_text(seq) + " sent");
    } else {
        deps.log(seq_text(seq) + " rejected: " + reply_excerpt(*reply));
    }
}

// The one-shot exit submission; `finished` is its completion report.
void submit_on_exit(std::shared_ptr<LeaderboardHost> host, net::HttpTransport& transport, std::string url,
                    std::filesystem::path activity_path, LogLine log, uint64_t seq, std::string body,
                    std::shared_ptr<std::atomic<bool>> finished) {
    net::HttpRequest request{std::move(url), net::kPostReplyCap, std::nullopt, std::move(body), kExitSubmitTimeoutMs,
                             nullptr};
    auto reply = net::http_request(transport, request);
    if (!reply) {
        log(seq_text(seq) + " skipped on exit: " + reply.error());
    } else if (leaderboard_reply_accepted(*reply)) {
        host->with_totals([&](Totals& totals) { clear_pending_if(totals, seq); });
        host->with_totals([&](Totals& totals) { (void)save_totals(totals, activity_path, log); });
        log(seq_text(seq) + " sent (exit)");
    } else {
        log(seq_text(seq) + " rejected (exit): " + reply_excerpt(*reply));
    }
    finished->store(true, std::memory_order_release);
}

}  // namespace

std::chrono::seconds leaderboard_submit_period(const net::EnvLookup& env) {
    auto value = env("ZEPHLIN_LEADERBOARD_TEST_SUBMIT_SECONDS");
    if (!value || value->empty()) return kDefaultSubmitPeriod;
    uint64_t n = 0;
    for (char c : *value) {
        if (c < '0' || c > '9') return kDefaultSubmitPeriod;
        n = n * 10 + uint64_t(c - '0');
        if (n > 900) return kDefaultSubmitPeriod;  // also stops an overflow; leading zeros are fine
    }
    if (n < 10 || n > 900) return kDefaultSubmitPeriod;
    return std::chrono::seconds(int64_t(n));
}

std::optional<Batch> take_pending_batch(Totals& totals) {
    if (totals.pending) return totals.pending;
    if (totals.unsent.keys == 0 && totals.unsent.meters == 0.0) return std::nullopt;
    totals.sequence += 1;
    Batch batch{totals.sequence, totals.unsent.keys, totals.unsent.meters, totals.seconds == 0 ? 1 : totals.seconds};
    totals.unsent = Counts{};
    totals.seconds = 0;
    totals.pending = batch;
    totals.dirty = true;
    return batch;
}

std::string write_leaderboard_entry(std::string_view id, std::string_view nickname, std::string_view version,
                                    const Batch& batch) {
    RecordWriter w;
    w.add("id", id).add("nickname", nickname).add("version", version);
    w.add("seq", batch.seq).add("keys", batch.keys).add("meters", batch.meters).add("seconds", batch.seconds);
    return w.finish();
}

bool leaderboard_reply_accepted(std::string_view reply) {
    auto doc = parse_strict(reply);
    if (!doc || !doc->is_object()) return false;
    auto ok = doc->find("ok");
    return ok != doc->end() && ok->is_boolean() && ok->get<bool>();
}

void leaderboard_exit_handover(int32_t code, LeaderboardDeps& deps) {
    Clock& clock = deps.clock;
    const auto t0 = clock.mono_now();

    Prepared p = prepare(deps, /*due=*/true);
    auto finished = std::make_shared<std::atomic<bool>>(true);
    if (p.saved && p.batch) {
        std::string body = write_leaderboard_entry(*p.id, *p.name, kVersion, *p.batch);
        if (still_same_consent(*deps.host, *p.name, p.generation)) {
            finished->store(false);
            bool started = deps.start_thread &&
                           deps.start_thread([host = deps.host, &transport = deps.transport, url = submit_url(deps),
                                              path = deps.activity_path, log = deps.log, seq = p.batch->seq,
                                              body = std::move(body), finished]() mutable {
                               submit_on_exit(std::move(host), transport, std::move(url), std::move(path),
                                              std::move(log), seq, std::move(body), std::move(finished));
                           });
            if (!started) finished->store(true);
        }
    }

    const bool farewell_running = deps.host->farewell_running();
    for (;;) {
        const auto elapsed = clock.mono_now() - t0;
        const bool submitted = finished->load(std::memory_order_acquire);
        bool end;
        if (!farewell_running || deps.host->farewell_done())
            end = submitted || elapsed >= kExitDeadline;
        else
            end = elapsed >= (submitted ? kExitDeadlineFarewell : kExitDeadline);
        if (end) break;
        clock.sleep_for(kExitPoll);
    }
    deps.host->end_program(code);
}

void run_leaderboard(const WaitForMessage& wait, LeaderboardDeps deps) {
    Clock& clock = deps.clock;
    auto now = clock.mono_now();
    auto next_submit = now + deps.period;
    auto next_checkpoint = now + kLeaderboardCheckpoint;
    auto last_tick = now;

    for (;;) {
        InboxMessage message = wait(duration_cast<milliseconds>(kLeaderboardTick));
        if (message.kind == InboxMessage::Kind::closed) return;
        if (message.kind == InboxMessage::Kind::exit_code) {
            leaderboard_exit_handover(message.code, deps);
            return;
        }

        now = clock.mono_now();
        const uint64_t elapsed = uint64_t(std::max<int64_t>(0, duration_cast<seconds>(now - last_tick).count()));
        deps.host->with_settings_and_totals([&](const LeaderboardSettings& s, Totals& totals) {
            if (!s.joined()) return;
            totals.seconds = totals.seconds > std::numeric_limits<uint64_t>::max() - elapsed
                                 ? std::numeric_limits<uint64_t>::max()
                                 : totals.seconds + elapsed;
            if (!totals.unsent.is_zero()) totals.dirty = true;
        });
        last_tick = now;

        if (now < next_checkpoint) continue;
        const bool requested = deps.host->take_submit_now();
        const bool due = requested || now >= next_submit;
        periodic_checkpoint(deps, due);
        next_checkpoint = now + kLeaderboardCheckpoint;
        if (due) next_submit = now + deps.period;
    }
}

net::HttpCancel& leaderboard_shutdown_signal() {
    static net::HttpCancel signal;
    return signal;
}

}  // namespace zephlin
