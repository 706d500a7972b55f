#pragma once
// Two small anonymous reports to the maker's web service: a presence ping at
// start and then about every ten minutes, and one draw metric per mystery box
// opened. Both carry only a random id made anew for each run; nothing waits
// for them and their answers are dropped.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/random.h"
#include "net/http_client.h"

namespace zephlin {

// 32 hex digits made on first use and kept for the run; none for the whole
// run when the random source failed (then nothing is reported).
std::optional<std::string> presence_id();
// The same over an injected source, for one-off ids in tests.
std::optional<std::string> make_presence_id(RandomSource& random);

// "ZEPHLIN_PRESENCE_TEST_BASE" when it is a loopback http base, else the
// service's own base; never with a trailing "/".
std::string presence_base(const net::EnvLookup& env);

// "ZEPHLIN_PRESENCE_TEST_SECONDS" as a fixed period when it is a decimal
// integer from 1 to 86400.
std::optional<uint32_t> presence_test_period(const net::EnvLookup& env);

// {"s":id,"v":version}
std::string presence_ping_body(std::string_view id);
// {"app":"cat","kind":…,"rarity":…,"s":id,"total":…,"unlocked":…,"v":version};
// kind and rarity are left out when absent.
std::string draw_metric_body(std::string_view id, const std::optional<std::string>& kind,
                             const std::optional<std::string>& rarity, uint32_t total, uint64_t unlocked);

// POSTs `body` to base + path; when a direct https request could not connect
// and the environment names a proxy, once more through it. Limits: 512
// bytes of reply; `timeout_ms` for every timeout when given.
void send_report(net::HttpTransport& transport, const net::EnvLookup& env, std::string_view base,
                 std::string_view path, std::string body, std::optional<uint32_t> timeout_ms);

// One draw metric to "/api/metrics/draw" (2.5 s timeouts); a thread body.
void send_draw_metrics(net::HttpTransport& transport, const net::EnvLookup& env, std::string_view base,
                       std::string body);

// What the box commands call after a draw.
using DrawMetricsPoster = std::function<void(std::optional<std::string> kind, std::optional<std::string> rarity,
                                             uint32_t total, uint64_t unlocked)>;
// The program's poster: a short thread per metric over the real transport
// and environment; nothing without a presence id.
void post_draw_metrics(std::optional<std::string> kind, std::optional<std::string> rarity, uint32_t total,
                       uint64_t unlocked);

struct PresenceDeps {
    const std::atomic<bool>& shutting_down;
    Clock& clock;
    net::HttpTransport& transport;
    net::EnvLookup env;
    RandomSource& random;
    std::optional<std::string> id;  // presence_id() in the program
};

// Seconds until the next ping: the fixed period, else 580 to 620 from a
// fresh random byte, else 600 when the source fails.
uint32_t presence_pause_seconds(std::optional<uint32_t> fixed, RandomSource& random);

// The presence thread: a ping at once, then one after every pause, until
// the program shuts down.
void run_presence(const PresenceDeps& deps);

}  // namespace zephlin
