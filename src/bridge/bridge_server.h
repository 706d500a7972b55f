#pragma once
// The local workshop bridge: an HTTP/1.1 server on 127.0.0.1 through which the
// workshop site in the user's browser, and assistants on this machine, reach the
// running program. One listener thread accepts; each connection gets its own
// short-lived thread that reads one request, answers it and closes. At most 16
// connections are served at once. A newcomer that finds every place taken waits
// a moment, read by the listener itself: it takes the place of one whose client
// lags (its head still incomplete after a while, or its body arriving slower
// than a modest minimum rate), or, once its own request has arrived whole, of
// the one that has spent longest on an unfinished body; otherwise it is closed
// unanswered. A connection that waits for the wallet (which another program
// may hold) gives its place up meanwhile.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/bridge_host.h"
#include "bridge/bridge_http.h"
#include "bridge/bridge_wallet.h"
#include "net/http_client.h"

namespace zephlin::bridge {

// Connections being served, shared by the listener and the connection threads.
using ConnectionCount = std::atomic<std::uint32_t>;

// Ends a running bridge: the listener and every connection waiting for bytes
// wake at once and close. Shared by the bridge and whoever stops it.
class BridgeStop {
public:
    BridgeStop();
    ~BridgeStop();
    BridgeStop(const BridgeStop&) = delete;
    BridgeStop& operator=(const BridgeStop&) = delete;

    void request();
    bool requested() const { return requested_.load(); }
    // Readable once the stop is requested (for poll).
    int wake_fd() const { return pipe_[0]; }

    // Waits until the listener has closed and no connection thread is left, at
    // most `limit`; true when that happened.
    bool wait_idle(std::chrono::milliseconds limit);

private:
    friend class BridgeRunGuard;
    std::atomic<bool> requested_{false};
    int pipe_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable idle_;
    std::uint32_t running_ = 0;  // the listener and the connection threads
};

struct BridgeOptions {
    std::uint16_t port = kBridgePort;  // 0: the system picks one (tests)
    int bind_attempts = 25;
    std::chrono::milliseconds bind_retry{200};
    std::uint32_t max_connections = 16;
    // While every place is taken, the connection that has waited longest for its
    // head gives its place to a newcomer once it has waited this long: a browser
    // sends its head at once, so idle or trickling clients cannot lock it out.
    std::chrono::milliseconds evict_after{250};
    // The same for a body reader that has had `evict_after` and has received
    // less than this many bytes a second since its head: a browser sends a
    // whole pack in a moment, a client trickling bytes cannot hold a place.
    double min_body_bytes_per_second = 8192;
    // A newcomer whose request has arrived whole takes the place of the connection that
    // has spent longest on an unfinished body, once that body has taken this long, whatever
    // its rate: a browser sends a whole pack over the loopback in a moment.
    std::chrono::milliseconds body_evict_after{1000};
    // How long a newcomer that found every place taken waits, read by the listener, for a
    // place or for its request to arrive whole; then it is closed unanswered. Once whole,
    // it may wait for a place up to `io_timeout`.
    std::chrono::milliseconds newcomer_wait{250};
    // Every wait for the client: for the whole head after the accept, for the
    // whole body after the head, and for each send.
    std::chrono::milliseconds io_timeout{4000};
    net::EnvLookup env = net::process_env;
    std::function<void(const std::string&)> log;   // null: the update log
    std::function<void(std::uint16_t)> listening;  // told the bound port
};

struct BridgeParts {
    std::shared_ptr<WorkshopBridgeHost> host;
    std::shared_ptr<BridgeWallet> wallet;
    std::shared_ptr<ConnectionCount> bridge_connection_count;
    std::shared_ptr<BridgeStop> stop;
};

// The listener thread's body: binds 127.0.0.1 with the retries of `options`
// (one update-log line when every attempt failed, then it returns), then serves
// until the stop is requested.
void run_workshop_bridge(BridgeParts parts, BridgeOptions options);

// The stop switch of the program's own bridge (the exit sequence requests it).
const std::shared_ptr<BridgeStop>& workshop_bridge_stop();

}  // namespace zephlin::bridge
