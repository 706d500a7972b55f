// The HTTP transport on libcurl's multi interface, driven by our own poll loop
// so that a request can be woken and cancelled from another thread, and so
// that the send and receive time-outs apply to quiet periods (a slow but
// steady download is not cut off).

#include <curl/curl.h>

#include <chrono>
#include <mutex>

#include "net/http_client.h"

namespace zephlin::net {

namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
    CURL* easy = nullptr;
    uint64_t cap = 0;
    long status = 0;
    bool status_refused = false;  // a non-200 status: its body is not read
    bool over_cap = false;
    bool body_started = false;
    std::string body;
    curl_off_t last_progress = -1;
    Clock::time_point last_activity = Clock::now();
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t->status == 0) curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->status);
    if (t->status != 200) {
        t->status_refused = true;
        return 0;  // stop: nothing of this body is read
    }
    t->body_started = true;
    if (t->body.size() + n > t->cap) {
        t->over_cap = true;
        return 0;
    }
    t->body.append(data, n);
    t->last_activity = Clock::now();
    return n;
}

int on_progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    (void)dltotal;
    (void)ultotal;
    auto* t = static_cast<Transfer*>(user);
    curl_off_t progress = dlnow + ulnow;
    if (progress != t->last_progress) {
        t->last_progress = progress;
        t->last_activity = Clock::now();
    }
    return 0;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A host name as WinHTTP-style clients take it: letters, digits, dots, dashes.
// Anything else (a port, user info) cannot be resolved.
bool plain_host_name(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    return true;
}

std::string request_failed(int code) { return "request failed (" + std::to_string(code) + ")"; }

class CurlTransport final : public HttpTransport {
public:
    std::expected<TransportReply, std::string> exchange(const HttpExchange& x) override {
        global_init();
        if (!plain_host_name(x.host)) return std::unexpected(request_failed(CURLE_COULDNT_RESOLVE_HOST));

        CURL* easy = curl_easy_init();
        if (!easy) return std::unexpected("network unavailable");
        CURLM* multi = curl_multi_init();
        if (!multi) {
            curl_easy_cleanup(easy);
            return std::unexpected("network unavailable");
        }
        curl_slist* headers = nullptr;
        for (const auto& h : x.headers) headers = curl_slist_append(headers, h.c_str());
        // libcurl's own additions; the request carries only the one header line.
        headers = curl_slist_append(headers, "Accept:");
        headers = curl_slist_append(headers, "Expect:");

        Transfer t;
        t.easy = easy;
        t.cap = x.reply_cap;
        auto result = run(easy, multi, headers, x, t);

        curl_multi_remove_handle(multi, easy);
        curl_multi_cleanup(multi);
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        return result;
    }

private:
    std::expected<TransportReply, std::string> run(CURL* easy, CURLM* multi, curl_slist* headers,
                                                   const HttpExchange& x, Transfer& t) {
        std::string url = std::string(x.secure ? "https://" : "http://") + x.host;
        if (!x.secure) url.append(":").append(std::to_string(x.port));
        url += x.path;

        bool ok = curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, x.secure ? "https" : "http") == CURLE_OK;
        ok = ok && curl_easy_setopt(easy, CURLOPT_USERAGENT, x.user_agent.c_str()) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                                    long(x.timeouts.resolve_ms) + long(x.timeouts.connect_ms)) == CURLE_OK;
        // An explicit proxy, or none at all: the environment's proxy variables
        // are not used on the first attempt (the caller retries through them).
        if (x.proxy) {
            std::string proxy = "http://" + *x.proxy;
            ok = ok && curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str()) == CURLE_OK;
            ok = ok && curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1") == CURLE_OK;
        } else {
            ok = ok && curl_easy_setopt(easy, CURLOPT_PROXY, "") == CURLE_OK;
        }
        if (!ok) return std::unexpected("could not open request");

        if (x.post) {
            if (curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) != CURLE_OK)
                return std::unexpected("could not disable redirects");
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(x.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, x.body.data());
        } else {
            // A GET follows redirects, but never from HTTPS down to HTTP.
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
            curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        }

        if (curl_multi_add_handle(multi, easy) != CURLM_OK) return std::unexpected("could not connect");

        uint64_t waker = 0;
        if (x.cancel) {
            waker = const_cast<HttpCancel*>(x.cancel)->add_waker([multi] { curl_multi_wakeup(multi); });
            if (waker == 0) return std::unexpected(request_failed(CURLE_ABORTED_BY_CALLBACK));
        }
        auto result = drive(easy, multi, x, t);
        if (waker) const_cast<HttpCancel*>(x.cancel)->remove_waker(waker);
        return result;
    }

    std::expected<TransportReply, std::string> drive(CURL* easy, CURLM* multi, const HttpExchange& x, Transfer& t) {
        const auto quiet_limit = std::chrono::milliseconds(std::max(x.timeouts.send_ms, x.timeouts.receive_ms));
        CURLcode code = CURLE_OK;
        t.last_activity = Clock::now();
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) return std::unexpected(request_failed(CURLE_RECV_ERROR));
            if (running == 0) {
                int queued = 0;
                CURLMsg* msg = curl_multi_info_read(multi, &queued);
                code = msg && msg->msg == CURLMSG_DONE ? msg->data.result : CURLE_RECV_ERROR;
                break;
            }
            if (x.cancel && x.cancel->cancelled()) {
                code = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            // Once connected, the send and receive time-outs bound every quiet period.
            curl_off_t connected_us = 0;
            curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected_us);
            auto wait = std::chrono::milliseconds(1000);
            if (connected_us > 0) {
                auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t.last_activity);
                if (quiet >= quiet_limit) {
                    code = CURLE_OPERATION_TIMEDOUT;
                    break;
                }
                wait = std::min(wait, quiet_limit - quiet);
            }
            curl_multi_poll(multi, nullptr, 0, int(std::max<long>(1, wait.count())), nullptr);
        }

        if (t.over_cap) return std::unexpected("download is larger than expected");
        if (t.status_refused) return TransportReply{int(t.status), {}};
        long status = 0;
        if (code != CURLE_OK) {
            // The status line of a 200 has arrived: the failure was in reading its body.
            if (code != CURLE_ABORTED_BY_CALLBACK &&
                (t.body_started || (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200)))
                return std::unexpected("download interrupted");
            return std::unexpected(request_failed(int(code)));
        }
        if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
        if (status != 200) return TransportReply{int(status), {}};
        return TransportReply{200, std::move(t.body)};
    }
};

}  // namespace

HttpTransport& curl_transport() {
    static CurlTransport transport;
    return transport;
}

}  // namespace zephlin::net
