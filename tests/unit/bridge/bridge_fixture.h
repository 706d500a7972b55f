// A workshop bridge running on a free loopback port for the length of a test,
// with a recording host and an in-memory wallet.
#pragma once

#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_server.h"
#include "support/loopback_client.h"

namespace zephlin::testing {

class RecordingHost : public bridge::WorkshopBridgeHost {
public:
    std::mutex mutex;
    std::vector<std::string> applied;  // "skin BODY" / "keyboard BODY"
    std::expected<Json, std::string> state = Json{{"account", nullptr}, {"keyboard", nullptr}, {"skin", nullptr}};
    std::vector<std::string> unlocked;
    std::optional<std::string> referral;
    std::optional<std::string> apply_error;

    std::expected<Json, std::string> bridge_current_state() override { return state; }
    std::expected<Json, std::string> bridge_sync_account(std::string_view) override { return Json(nullptr); }
    std::vector<std::string> bridge_unlocked_official_ids() override { return unlocked; }
    std::optional<std::string> bridge_referral_code() override { return referral; }
    std::expected<Json, std::string> bridge_apply_skin(std::string_view body) override { return apply("skin", body); }
    std::expected<Json, std::string> bridge_apply_keyboard(std::string_view body) override {
        return apply("keyboard", body);
    }

private:
    std::expected<Json, std::string> apply(std::string_view kind, std::string_view body) {
        std::lock_guard lock(mutex);
        applied.push_back(std::string(kind) + " " + std::string(body));
        if (apply_error) return std::unexpected(*apply_error);
        return Json{{"applied", std::string(kind)}};
    }
};

// Answers like an empty wallet that is never charged.
class EmptyWallet : public bridge::BridgeWallet {
public:
    bool available() override { return true; }
    Json view() override { return Json{{"copper", 0}}; }
    bridge::ChargeOutcome charge(std::string_view, std::uint64_t) override { return {}; }
    void refund(std::string_view, std::uint64_t) override {}
};

class RunningBridge {
public:
    explicit RunningBridge(bridge::BridgeOptions options = fast_options(),
                           std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>(),
                           std::shared_ptr<bridge::BridgeWallet> wallet = std::make_shared<EmptyWallet>())
        : host_(std::move(host)) {
        std::promise<std::uint16_t> bound;
        auto port = bound.get_future();
        options.port = 0;
        options.listening = [&bound](std::uint16_t p) { bound.set_value(p); };
        options.log = [this](const std::string& line) {
            std::lock_guard lock(log_mutex_);
            log_.push_back(line);
        };
        parts_ = {host_, std::move(wallet), std::make_shared<bridge::ConnectionCount>(0),
                  std::make_shared<bridge::BridgeStop>()};
        thread_ = std::thread([parts = parts_, options = std::move(options)]() mutable {
            bridge::run_workshop_bridge(std::move(parts), std::move(options));
        });
        port_ = port.get();
    }
    ~RunningBridge() { stop(); }

    static bridge::BridgeOptions fast_options() {
        bridge::BridgeOptions options;
        options.io_timeout = std::chrono::milliseconds(400);
        options.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
        return options;
    }

    void stop() {
        if (!thread_.joinable()) return;
        parts_.stop->request();
        thread_.join();
        parts_.stop->wait_idle(std::chrono::seconds(10));
    }

    std::uint16_t port() const { return port_; }
    RecordingHost& host() { return *host_; }
    std::uint32_t live() const { return parts_.bridge_connection_count->load(); }
    std::vector<std::string> log() {
        std::lock_guard lock(log_mutex_);
        return log_;
    }

    // Sends `request` on a new connection and answers everything until the close.
    std::string exchange(std::string_view request, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        LoopbackClient client(port_);
        client.send(request);
        client.read_to_close(timeout);
        return client.received();
    }

private:
    std::shared_ptr<RecordingHost> host_;
    bridge::BridgeParts parts_;
    std::thread thread_;
    std::uint16_t port_ = 0;
    std::mutex log_mutex_;
    std::vector<std::string> log_;
};

// The status code of a response ("HTTP/1.1 200 OK..." gives 200), 0 for none.
inline int status_of(std::string_view response) {
    if (!response.starts_with("HTTP/1.1 ") || response.size() < 12) return 0;
    return std::stoi(std::string(response.substr(9, 3)));
}

inline std::string body_of(std::string_view response) {
    const auto at = response.find("\r\n\r\n");
    return at == std::string_view::npos ? std::string() : std::string(response.substr(at + 4));
}

inline bool has_header(std::string_view response, std::string_view line) {
    const auto head = response.substr(0, response.find("\r\n\r\n") + 2);
    return head.find("\r\n" + std::string(line) + "\r\n") != std::string_view::npos;
}

}  // namespace zephlin::testing
