#include "net/http_client.h"

#include <cstdlib>
#include <utility>

#include "base/utf8.h"
#include "base/version.h"
#include "net/http_head.h"
#include "net/loopback_base.h"

namespace zephlin::net {

namespace {

constexpr HttpTimeouts kGetTimeouts{15000, 15000, 30000, 60000};
constexpr HttpTimeouts kPostTimeouts{10000, 10000, 10000, 10000};

// Decimal 1..65535 with an optional leading "+".
std::optional<uint16_t> parse_port(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + uint32_t(c - '0');
        if (value > 65535) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return uint16_t(value);
}

bool is_connection_failure(const HttpResult& result) {
    if (result) return false;
    return result.error().starts_with("could not connect") || result.error().starts_with("request failed");
}

}  // namespace

std::string user_agent() { return "Zephlin/" + std::string(kVersion); }

void HttpCancel::cancel() {
    // Wakers run under the lock: a request that is ending waits in
    // remove_waker until its wake-up is done, so none outlives its request.
    std::lock_guard lock(mutex_);
    cancelled_.store(true, std::memory_order_release);
    for (auto& [id, wake] : wakers_) wake();
}

uint64_t HttpCancel::add_waker(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    if (cancelled_.load(std::memory_order_acquire)) return 0;
    uint64_t id = next_id_++;
    wakers_.emplace(id, std::move(wake));
    return id;
}

void HttpCancel::remove_waker(uint64_t id) {
    std::lock_guard lock(mutex_);
    wakers_.erase(id);
}

std::optional<std::string> process_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

HttpResult http_request(HttpTransport& transport, const HttpRequest& request) {
    std::string_view url = request.url;
    const bool post = request.body.has_value();

    HttpExchange x;
    std::string_view rest;
    if (url.starts_with("https://")) {
        x.secure = true;
        rest = url.substr(8);
    } else if (url.starts_with("http://")) {
        x.secure = false;
        rest = url.substr(7);
        // A GET goes out in plain text only to a test server: exactly a base
        // that loopback_test_base accepts.
        if (!post) {
            std::string origin = "http://" + std::string(rest.substr(0, rest.find('/')));
            if (loopback_test_base(origin) != origin) return std::unexpected("unsupported scheme");
        }
    } else {
        return std::unexpected("unsupported scheme");
    }

    size_t slash = rest.find('/');
    std::string_view host = slash == std::string_view::npos ? rest : rest.substr(0, slash);
    x.path = slash == std::string_view::npos ? "/" : "/" + std::string(rest.substr(slash + 1));

    if (x.secure) {
        x.host = std::string(host);
        x.port = 443;
    } else {
        size_t colon = host.find(':');
        std::string_view name = colon == std::string_view::npos ? host : host.substr(0, colon);
        std::string_view port_text = colon == std::string_view::npos ? std::string_view("80") : host.substr(colon + 1);
        if (name != "localhost" && name != "127.0.0.1") return std::unexpected("not loopback");
        auto port = parse_port(port_text);
        if (!port) return std::unexpected("invalid port");
        x.host = std::string(name);
        x.port = *port;
    }

    x.post = post;
    if (post) x.body = *request.body;
    x.proxy = request.proxy;
    if (request.timeout_ms) {
        uint32_t t = *request.timeout_ms;
        x.timeouts = {t, t, t, t};
    } else {
        x.timeouts = post ? kPostTimeouts : kGetTimeouts;
    }
    x.reply_cap = request.reply_cap;
    x.cancel = request.cancel;
    x.user_agent = user_agent();
    x.headers = {post ? "Content-Type: application/json" : "Cache-Control: no-cache"};

    if (request.cancel && request.cancel->cancelled()) return std::unexpected("request failed (42)");

    auto reply = transport.exchange(x);
    if (!reply) return std::unexpected(std::move(reply.error()));
    if (reply->status == 200) return std::move(reply->body);
    if (reply->status == 204 && post) return std::string();
    return std::unexpected("server answered " + std::to_string(reply->status));
}

HttpResult http_get(HttpTransport& transport, std::string_view url, uint64_t reply_cap,
                    std::optional<std::string> proxy) {
    return http_request(transport, HttpRequest{std::string(url), reply_cap, std::move(proxy), std::nullopt,
                                               std::nullopt, nullptr});
}

HttpResult http_post(HttpTransport& transport, std::string_view url, uint64_t reply_cap,
                     std::optional<std::string> proxy, std::optional<std::string> body) {
    return http_request(transport, HttpRequest{std::string(url), reply_cap, std::move(proxy), std::move(body),
                                               std::nullopt, nullptr});
}

HttpResult http_get_retrying_proxy(HttpTransport& transport, std::string_view url, uint64_t reply_cap,
                                   const EnvLookup& env) {
    auto first = http_get(transport, url, reply_cap);
    if (!is_connection_failure(first) || !url.starts_with("https://")) return first;
    auto proxy = env_proxy(env);
    if (!proxy) return first;
    return http_get(transport, url, reply_cap, std::move(proxy));
}

HttpResult http_get_retrying_proxy(std::string_view url, uint64_t reply_cap) {
    return http_get_retrying_proxy(curl_transport(), url, reply_cap, process_env);
}

HttpResult http_post_retrying_proxy(HttpTransport& transport, std::string_view url, std::string body,
                                    const EnvLookup& env, const HttpCancel* cancel) {
    HttpRequest request{std::string(url), kPostReplyCap, std::nullopt, body, std::nullopt, cancel};
    auto first = http_request(transport, request);
    if (!is_connection_failure(first) || !url.starts_with("https://")) return first;
    if (cancel && cancel->cancelled()) return first;
    auto proxy = env_proxy(env);
    if (!proxy) return first;
    request.proxy = std::move(proxy);
    return http_request(transport, request);
}

HttpResult http_post_retrying_proxy(std::string_view url, std::string body) {
    return http_post_retrying_proxy(curl_transport(), url, std::move(body), process_env, nullptr);
}

std::optional<std::string> env_proxy(const EnvLookup& env) {
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
        auto value = env(name);
        if (!value || !is_valid_utf8(*value)) continue;
        std::string_view v = trim_http_space(*value);
        if (v.starts_with("http://")) v.remove_prefix(7);
        while (!v.empty() && v.back() == '/') v.remove_suffix(1);
        if (v.empty() || v.find("://") != std::string_view::npos || v.find(':') == std::string_view::npos) continue;
        return std::string(v);
    }
    return std::nullopt;
}

// ---- recorded transport ----

void RecordedTransport::queue(std::expected<TransportReply, std::string> reply) {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(reply));
}

void RecordedTransport::set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(handler);
}

std::expected<TransportReply, std::string> RecordedTransport::exchange(const HttpExchange& exchange) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        exchanges_.push_back(exchange);
        changed_.notify_all();
        if (!queued_.empty()) {
            auto reply = std::move(queued_.front());
            queued_.pop_front();
            return reply;
        }
        handler = fallback_;
    }
    if (handler) return handler(exchange);
    return std::unexpected("could not connect");
}

std::vector<HttpExchange> RecordedTransport::exchanges() const {
    std::lock_guard lock(mutex_);
    return exchanges_;
}

size_t RecordedTransport::count() const {
    std::lock_guard lock(mutex_);
    return exchanges_.size();
}

void RecordedTransport::wait_for_count(size_t n) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return exchanges_.size() >= n; });
}

}  // namespace zephlin::net
