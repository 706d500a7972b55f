// The OBS overlay source: a loopback HTTP/1.1 server that serves the overlay page, the
// drawing engine and a server-sent-event stream mirroring the cat (appearance, privacy
// and pause, music beat, keys, clicks and cursor) to a broadcaster's browser source.
//
// One thread, "obs-source", owns the listener, every connection and the appearance cache;
// it blocks in poll on its sockets until one is ready or the nearest deadline comes. Other
// threads only touch `ObsShared`, and wake the thread when they change what it sends.
//
// Lock order: the caller's lock around its `ObsServer` slot (AppState's `obs_server`)
// before `ObsShared::mutex`. The server thread takes the settings lock only by a
// non-waiting attempt, through `ObsSettingsSource`.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "obs/obs_appearance.h"

namespace zephlin {

inline constexpr std::uint16_t kObsFirstPort = 27422;
inline constexpr std::uint16_t kObsLastPort = 27430;
inline constexpr std::size_t kObsMaxQueuedEvents = 128;

// One input event waiting for the stream clients: the complete block
// "event: NAME\ndata: JSON\n\n" and its sequence number.
struct ObsQueuedEvent {
    std::uint64_t seq = 0;
    std::string text;
};

// Wakes the server thread out of its poll: a non-blocking eventfd (-1 when none could be
// had; the server then does not start), closed with its owner.
class ObsWake {
public:
    ObsWake();
    ObsWake(const ObsWake&) = delete;
    ObsWake& operator=(const ObsWake&) = delete;
    ~ObsWake();
    int fd() const { return fd_; }
    void notify() const;
    void drain() const;

private:
    int fd_ = -1;
};

// State exchanged between the server thread and the rest of the program.
struct ObsShared {
    ObsWake wake;      // notified after a change the stream must carry
    std::mutex mutex;  // guards every field below
    std::deque<ObsQueuedEvent> events;  // at most kObsMaxQueuedEvents, oldest first
    std::uint64_t clients = 0;          // stream clients, written by the server after every pass
    std::uint64_t next_seq = 0;
    bool music_active = false;
    std::uint8_t music_strength = 0;    // 0..100
    bool privacy = false;               // a password field has the focus
    bool paused = false;                // input monitoring is paused
};

struct ObsTimings {
    // How long a change from another thread waits before it is sent, so a burst goes out
    // together; also the pace of a backlog longer than one pass sends.
    std::chrono::milliseconds cycle{10};
    std::chrono::milliseconds request_deadline{3000};  // from accept until the answer is out
    std::chrono::milliseconds rebuild_interval{100};   // appearance rebuilds, and busy-lock retries
    std::chrono::milliseconds heartbeat_after{5000};   // quiet time before ": heartbeat"
    // A stream is dropped after this long without a complete write, or with bytes its
    // client has not read and has read nothing of since.
    std::chrono::milliseconds drop_after{15000};
    // While three quarters of the connection slots are taken, a head must be complete
    // this long after its accept (a local browser sends it at once).
    std::chrono::milliseconds busy_head_deadline{500};
    std::chrono::milliseconds unread_check{1000};      // how often a stream's unread bytes are measured
};

// How many connections and streams the server keeps at once.
struct ObsLimits {
    std::size_t connections = 24;
    std::size_t streams = 8;
};

// Looks up one of the overlay's embedded files by its asset key ("/obs/obs.html", ...).
using ObsAssetLookup = std::function<std::optional<std::string>(std::string_view key)>;

// The overlay's files as compiled into the program (web/obs/).
ObsAssetLookup embedded_obs_assets();

std::vector<std::uint16_t> default_obs_ports();  // 27422 .. 27430

struct ObsServerOptions {
    // Tried in order; when every one is taken the system chooses a port.
    std::vector<std::uint16_t> ports = default_obs_ports();
    bool privacy = false;  // the privacy guard's state at start
    bool paused = false;   // the pause state at start
    std::shared_ptr<ObsSettingsSource> settings;
    ObsAssetLookup assets = embedded_obs_assets();
    ObsTimings timings;
    ObsLimits limits;
};

// The handle of a running server. Destroying it stops the server: the stop flag is set
// and the thread joined, which closes every connection and the listener.
class ObsServer {
public:
    ObsServer(ObsServer&&) noexcept = default;
    ObsServer& operator=(ObsServer&& other) noexcept;
    ObsServer(const ObsServer&) = delete;
    ObsServer& operator=(const ObsServer&) = delete;
    ~ObsServer();

    std::uint16_t port() const { return port_; }
    ObsShared& shared() const { return *shared_; }

    // Sets the stop flag and joins the thread; later calls do nothing.
    void stop();

private:
    friend std::expected<ObsServer, std::error_code> start_obs_server(ObsServerOptions options);
    ObsServer() = default;

    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<ObsShared> shared_;
    std::thread thread_;
    std::uint16_t port_ = 0;
};

// Binds 127.0.0.1 on the first free port of `options.ports`, else on a port the system
// chooses, and starts the thread "obs-source". The error is that of the last bind attempt.
// Takes no settings lock, so a caller may hold it.
std::expected<ObsServer, std::error_code> start_obs_server(ObsServerOptions options);

// Takes the server out of its slot and stops it; an empty slot does nothing.
void stop_obs_server(std::optional<ObsServer>& slot);

// The privacy guard's and the pause's state for the stream. When either differs from the
// stored value: stores both, resets the music values to false and 0 and empties the
// queue, so nothing typed before the change is ever sent. Caller holds the slot's lock.
void set_obs_input_gate(ObsServer& server, bool privacy, bool paused);

// The last music beat, kept unless privacy or pause is set. Strength is limited to 100.
void set_obs_music_beat(ObsShared& shared, bool active, std::uint8_t strength);

// Queues one input event ("key" with a JSON string, "click" with null, "cursor" with
// [nx, ny]) while somebody watches and neither privacy nor pause is set; the oldest
// event is dropped when 128 are waiting. Caller holds the slot's lock.
void queue_obs_event(ObsServer& server, std::string_view name, std::string_view data_json);

}  // namespace zephlin
