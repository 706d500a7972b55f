#include "rewards/presence.h"

#include <mutex>
#include <thread>

#include "base/json.h"
#include "base/version.h"
#include "net/loopback_base.h"

namespace zephlin {

namespace {

constexpr uint64_t kReportReplyCap = 512;
constexpr uint32_t kDrawMetricTimeoutMs = 2500;

bool connect_failure(const std::string& error) {
    return error.starts_with("could not connect") || error.starts_with("request failed");
}

}  // namespace

std::optional<std::string> make_presence_id(RandomSource& random) {
    auto id = random_hex_id(random);
    if (!id) return std::nullopt;
    return *id;
}

std::optional<std::string> presence_id() {
    static std::once_flag once;
    static std::optional<std::string> id;
    std::call_once(once, [] { id = make_presence_id(system_random()); });
    return id;
}

std::string presence_base(const net::EnvLookup& env) {
    if (auto text = env("ZEPHLIN_PRESENCE_TEST_BASE"))
        if (auto base = net::loopback_test_base(*text)) return *base;
    return std::string(net::kServiceBase);
}

std::optional<uint32_t> presence_test_period(const net::EnvLookup& env) {
    auto text = env("ZEPHLIN_PRESENCE_TEST_SECONDS");
    if (!text || text->empty() || text->size() > 5) return std::nullopt;
    uint32_t seconds = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        seconds = seconds * 10 + uint32_t(c - '0');
    }
    if (seconds < 1 || seconds > 86400) return std::nullopt;
    return seconds;
}

std::string presence_ping_body(std::string_view id) {
    RecordWriter w;  // members in ascending order
    w.add("s", id).add("v", kVersion);
    return w.finish();
}

std::string draw_metric_body(std::string_view id, const std::optional<std::string>& kind,
                             const std::optional<std::string>& rarity, uint32_t total, uint64_t unlocked) {
    RecordWriter w;  // members in ascending order
    w.add("app", "cat");
    if (kind) w.add("kind", *kind);
    if (rarity) w.add("rarity", *rarity);
    w.add("s", id).add("total", total).add("unlocked", unlocked).add("v", kVersion);
    return w.finish();
}

void send_report(net::HttpTransport& transport, const net::EnvLookup& env, std::string_view base,
                 std::string_view path, std::string body, std::optional<uint32_t> timeout_ms) {
    net::HttpRequest request;
    request.url = std::string(base) + std::string(path);
    request.reply_cap = kReportReplyCap;
    request.body = std::move(body);
    request.timeout_ms = timeout_ms;
    auto sent = net::http_request(transport, request);
    if (sent || !base.starts_with("https://") || !connect_failure(sent.error())) return;
    if (auto proxy = net::env_proxy(env)) {
        request.proxy = *proxy;
        (void)net::http_request(transport, request);
    }
}

void send_draw_metrics(net::HttpTransport& transport, const net::EnvLookup& env, std::string_view base,
                       std::string body) {
    send_report(transport, env, base, "/api/metrics/draw", std::move(body), kDrawMetricTimeoutMs);
}

void post_draw_metrics(std::optional<std::string> kind, std::optional<std::string> rarity, uint32_t total,
                       uint64_t unlocked) {
    auto id = presence_id();
    if (!id) return;
    std::string body = draw_metric_body(*id, kind, rarity, total, unlocked);
    std::string base = presence_base(net::process_env);
    std::thread([base = std::move(base), body = std::move(body)]() mutable {
        send_draw_metrics(net::curl_transport(), net::process_env, base, std::move(body));
    }).detach();
}

uint32_t presence_pause_seconds(std::optional<uint32_t> fixed, RandomSource& random) {
    if (fixed) return *fixed;
    auto hex = random_hex_id(random);
    if (!hex) return 600;
    uint32_t b = uint32_t(std::stoul(hex->substr(0, 2), nullptr, 16));
    return 580 + b * 40 / 255;
}

void run_presence(const PresenceDeps& deps) {
    if (!deps.id) return;
    const std::string base = presence_base(deps.env);
    const std::optional<uint32_t> fixed = presence_test_period(deps.env);
    const std::string body = presence_ping_body(*deps.id);
    while (!deps.shutting_down.load()) {
        send_report(deps.transport, deps.env, base, "/api/presence", body, std::nullopt);
        deps.clock.sleep_for(std::chrono::seconds(presence_pause_seconds(fixed, deps.random)));
    }
}

}  // namespace zephlin
