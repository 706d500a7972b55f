#pragma once
// The one blocking HTTP client for the maker's web service.
//
// Narrow on purpose: HTTPS on port 443 to any host; plain HTTP only to the
// loopback interface (test servers): a POST to localhost or 127.0.0.1, a GET
// only to an origin that loopback_test_base accepts.
// A GET has no body, a POST carries JSON. Only 200 (and 204 for a POST) count
// as success, every reply is capped by its caller, a POST never follows a
// redirect, and every failure is one short English text that callers log.
//
// The checks on the URL and the meaning of the status live here; the exchange
// itself goes through an `HttpTransport` (libcurl in the program, a recorded
// one in tests).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephlin::net {

// The origin of the maker's web service; callers append their paths.
inline constexpr std::string_view kServiceBase = "https://service.zephlin.app";

// "Zephlin/0.1.26": the product name, a slash and the program version.
std::string user_agent();

// Lets another thread interrupt requests in flight: a cancelled request ends
// at once with "request failed (42)" (libcurl's "aborted" code), and requests
// started after cancel() end the same way without touching the network.
class HttpCancel {
public:
    void cancel();
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

    // Transports register a wake-up while a request runs; cancel() calls it.
    // Answers 0 (not registered) when already cancelled.
    uint64_t add_waker(std::function<void()> wake);
    void remove_waker(uint64_t id);

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    uint64_t next_id_ = 1;
    std::map<uint64_t, std::function<void()>> wakers_;
};

struct HttpRequest {
    std::string url;
    uint64_t reply_cap = 0;              // largest reply body accepted, in bytes
    std::optional<std::string> proxy;    // host:port of an HTTP proxy; none: no explicit proxy
    std::optional<std::string> body;     // present: POST with this JSON; absent: GET
    std::optional<uint32_t> timeout_ms;  // one value for all four timeouts
    const HttpCancel* cancel = nullptr;
};

using HttpResult = std::expected<std::string, std::string>;

struct HttpTimeouts {
    uint32_t resolve_ms = 0;
    uint32_t connect_ms = 0;
    uint32_t send_ms = 0;
    uint32_t receive_ms = 0;
};

// One exchange, after the URL has passed the client's checks.
struct HttpExchange {
    bool secure = true;
    std::string host;  // for HTTPS exactly as written in the URL
    uint16_t port = 443;
    std::string path;  // begins with "/", query included, passed on unchanged
    bool post = false;
    std::string body;
    std::optional<std::string> proxy;
    HttpTimeouts timeouts;
    uint64_t reply_cap = 0;
    const HttpCancel* cancel = nullptr;
    std::string user_agent;
    std::vector<std::string> headers;  // "Cache-Control: no-cache" or "Content-Type: application/json"
};

struct TransportReply {
    int status = 0;    // 0 when the status could not be read
    std::string body;  // only for status 200; empty otherwise
};

// Sends one exchange. Answers the status and, for 200, the body (never more
// than reply_cap bytes), or one of: "network unavailable", "could not connect",
// "could not open request", "could not disable redirects", "request failed (N)",
// "download is larger than expected", "download interrupted".
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual std::expected<TransportReply, std::string> exchange(const HttpExchange& exchange) = 0;
};

// The program's transport on libcurl; safe to use from any thread.
HttpTransport& curl_transport();

// Tests: records every exchange and answers from a script.
class RecordedTransport : public HttpTransport {
public:
    using Handler = std::function<std::expected<TransportReply, std::string>(const HttpExchange&)>;

    // Answers queued replies in order; when none is queued, `fallback` (or
    // "could not connect" when there is none).
    void queue(std::expected<TransportReply, std::string> reply);
    void queue_ok(std::string body) { queue(TransportReply{200, std::move(body)}); }
    void set_handler(Handler handler);

    std::expected<TransportReply, std::string> exchange(const HttpExchange& exchange) override;

    std::vector<HttpExchange> exchanges() const;
    size_t count() const;
    // Blocks until at least n exchanges have started.
    void wait_for_count(size_t n) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<std::expected<TransportReply, std::string>> queued_;
    Handler fallback_;
    std::vector<HttpExchange> exchanges_;
};

// Reads one environment variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_env(const char* name);

// The full operation; the shorthands below all end here.
HttpResult http_request(HttpTransport& transport, const HttpRequest& request);

HttpResult http_get(HttpTransport& transport, std::string_view url, uint64_t reply_cap,
                    std::optional<std::string> proxy = std::nullopt);
// An absent body makes it a GET.
HttpResult http_post(HttpTransport& transport, std::string_view url, uint64_t reply_cap,
                     std::optional<std::string> proxy, std::optional<std::string> body);

// A GET without proxy; when it fails to connect ("could not connect",
// "request failed ...") and the environment names a proxy, once more through it.
HttpResult http_get_retrying_proxy(HttpTransport& transport, std::string_view url, uint64_t reply_cap,
                                   const EnvLookup& env = process_env);
HttpResult http_get_retrying_proxy(std::string_view url, uint64_t reply_cap);

// A POST with reply cap 2,048 and no proxy; the proxy retry as above, only for "https://".
HttpResult http_post_retrying_proxy(HttpTransport& transport, std::string_view url, std::string body,
                                    const EnvLookup& env = process_env, const HttpCancel* cancel = nullptr);
HttpResult http_post_retrying_proxy(std::string_view url, std::string body);

// host:port from HTTPS_PROXY, https_proxy, ALL_PROXY or all_proxy (first usable).
std::optional<std::string> env_proxy(const EnvLookup& env = process_env);

inline constexpr uint64_t kPostReplyCap = 2048;

}  // namespace zephlin::net
