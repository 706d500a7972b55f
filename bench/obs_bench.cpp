// The overlay server's recurring work: queuing a key, click or cursor block
// for the stream (every input event while somebody watches), refreshing the
// appearance (every 100 ms while streaming), checking a request head and
// answering a file request.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/shared_settings.h"
#include "base/json.h"
#include "bench_support.h"
#include "obs/obs_app.h"
#include "obs/obs_appearance.h"
#include "obs/obs_requests.h"
#include "obs/obs_server.h"

namespace zephlin::bench {
namespace {

std::shared_ptr<LiveObsSettings> live_settings(int skins) {
    return std::make_shared<LiveObsSettings>(std::make_shared<SharedSettings>(realistic_settings(skins)),
                                             [] { return std::string("ja"); });
}

// A running overlay server with one stream client whose bytes a thread reads
// and drops, so queued events really flow out as they would to a browser.
class WatchedServer {
public:
    WatchedServer() {
        ObsServerOptions options;
        options.ports = {};  // a port of the system's choosing
        options.settings = live_settings(8);
        auto started = start_obs_server(std::move(options));
        if (!started) return;
        server_.emplace(std::move(*started));

        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(server_->port());
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
        const std::string request = "GET /obs/events HTTP/1.1\r\nHost: 127.0.0.1:" +
                                    std::to_string(server_->port()) + "\r\n\r\n";
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return;
        reader_ = std::thread([fd = fd_, &received = received_] {
            char buf[16384];
            for (;;) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) return;
                received += static_cast<std::uint64_t>(n);
            }
        });
        // Ready once the server counts the stream.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard lock(server_->shared().mutex);
                if (server_->shared().clients == 1) {
                    ready_ = true;
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~WatchedServer() {
        if (server_) server_->stop();  // closes the stream, which ends the reader
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    WatchedServer(const WatchedServer&) = delete;
    WatchedServer& operator=(const WatchedServer&) = delete;

    bool ready() const { return ready_; }
    ObsServer& server() { return *server_; }
    std::uint64_t received() const { return received_.load(); }

private:
    std::optional<ObsServer> server_;
    int fd_ = -1;
    std::thread reader_;
    std::atomic<std::uint64_t> received_{0};
    bool ready_ = false;
};

// One key press for the stream: the block is formatted and queued under the
// shared lock, while the server thread drains the queue to the client.
void BM_ObsQueueKeyEvent(benchmark::State& state) {
    WatchedServer watched;
    if (!watched.ready()) {
        state.SkipWithError("no overlay stream");
        return;
    }
    for (auto _ : state) queue_obs_event(watched.server(), "key", "\"KeyA\"");
    state.counters["bytes_streamed"] = static_cast<double>(watched.received());
}
BENCHMARK(BM_ObsQueueKeyEvent);

// One cursor move: the caller's [nx, ny] text plus the queued block.
void BM_ObsQueueCursorEvent(benchmark::State& state) {
    WatchedServer watched;
    if (!watched.ready()) {
        state.SkipWithError("no overlay stream");
        return;
    }
    double nx = 0.123456789, ny = 0.987654321;
    for (auto _ : state) {
        nx = nx < 0.99 ? nx + 0.000731 : 0.0;
        ny = ny > 0.01 ? ny - 0.000419 : 1.0;
        std::string data = "[";
        data.append(format_double(nx)).append(",").append(format_double(ny)).append("]");
        queue_obs_event(watched.server(), "cursor", data);
    }
}
BENCHMARK(BM_ObsQueueCursorEvent);

// The same call while nobody watches (the overlay on, no browser source):
// the lock and an early return.
void BM_ObsQueueEventUnwatched(benchmark::State& state) {
    ObsServerOptions options;
    options.ports = {};
    auto server = start_obs_server(std::move(options));
    if (!server) {
        state.SkipWithError("overlay server did not start");
        return;
    }
    for (auto _ : state) queue_obs_event(*server, "key", "\"KeyA\"");
}
BENCHMARK(BM_ObsQueueEventUnwatched);

ObsSettingsView appearance_view_of(const Settings& s) {
    ObsSettingsView view;
    view.desk_color = s.deskColor;
    view.key_color = s.keyColor;
    view.mouse_color = s.mouseColor;
    view.merit_count = s.meritCount;
    view.show_nametag = s.showNametag;
    view.cat_name = s.catName;
    view.lang = "ja";
    view.opacity = s.opacity;
    view.preset = s.preset;
    view.custom_scale = s.scale;
    view.size = s.size;
    return view;
}

// The appearance JSON the state block carries, without and with a worn skin.
void BM_ObsAppearanceText(benchmark::State& state) {
    const ObsSettingsView view = appearance_view_of(realistic_settings(0));
    nlohmann::json skin;
    if (state.range(0) != 0) {
        auto verified = verify_skin_envelope(signer().envelope(skin_json(1, true)));
        if (!verified) {
            state.SkipWithError("the benchmark skin does not verify");
            return;
        }
        skin = skin_to_value(*verified);
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = obs_appearance_text(view, skin);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ObsAppearanceText)->Arg(0)->Arg(1);

// One appearance refresh of the server thread with the skin unchanged: the
// non-waiting read of the live settings (8 stored skins, one worn) and the
// rebuilt text. It runs every 100 ms while a stream is open.
void BM_ObsAppearanceRefresh(benchmark::State& state) {
    auto source = live_settings(8);
    ObsSettingsView view;
    ObsSkinInputs inputs;
    if (source->try_read(view, inputs) != ObsSettingsSource::Read::new_skin) {
        state.SkipWithError("expected a worn skin");
        return;
    }
    const nlohmann::json skin = source->resolve_skin(inputs);
    for (auto _ : state) {
        ObsSettingsView fresh;
        const auto read = source->try_read(fresh, inputs);
        benchmark::DoNotOptimize(read);
        std::string text = obs_appearance_text(fresh, skin);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ObsAppearanceRefresh);

// The worn skin resolved after it changed: every stored envelope verified in
// turn until the worn one (last of 8 here).
void BM_ObsResolveSkin(benchmark::State& state) {
    auto source = live_settings(8);
    ObsSettingsView view;
    ObsSkinInputs inputs;
    source->try_read(view, inputs);
    for (auto _ : state) {
        nlohmann::json skin = source->resolve_skin(inputs);
        benchmark::DoNotOptimize(skin);
    }
}
BENCHMARK(BM_ObsResolveSkin)->Unit(benchmark::kMicrosecond);

// A browser source's request head, checked.
void BM_ObsCheckRequest(benchmark::State& state) {
    const std::string head =
        "GET /obs/cat.js HTTP/1.1\r\nHost: 127.0.0.1:27422\r\nConnection: keep-alive\r\n"
        "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/127.0.0.0 Safari/537.36\r\nAccept: */*\r\nSec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: no-cors\r\n"
        "Sec-Fetch-Dest: script\r\nReferer: http://127.0.0.1:27422/obs\r\nAccept-Encoding: gzip, deflate, br\r\n"
        "Accept-Language: en-US,en;q=0.9\r\n\r\n";
    if (check_obs_request(head, 27422).status != 200) {
        state.SkipWithError("the benchmark head is refused");
        return;
    }
    for (auto _ : state) {
        ObsVerdict verdict = check_obs_request(head, 27422);
        benchmark::DoNotOptimize(verdict);
    }
}
BENCHMARK(BM_ObsCheckRequest);

// A file answer as the server builds it: the embedded file decoded and put
// behind its head.
void BM_ObsFileResponse(benchmark::State& state) {
    const ObsTarget target = state.range(0) == 0 ? ObsTarget::cat_js : ObsTarget::obs_css;
    const ObsAssetLookup assets = embedded_obs_assets();
    for (auto _ : state) {
        const auto body = assets(obs_asset_key(target));
        std::string response = obs_response(200, obs_content_type(target), *body);
        benchmark::DoNotOptimize(response);
    }
    state.SetLabel(std::string(obs_asset_key(target)));
}
BENCHMARK(BM_ObsFileResponse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Time on the CPU (ns) and context switches of this process's thread named
// `name`, or nothing when there is none.
std::optional<std::pair<std::uint64_t, std::uint64_t>> thread_usage(std::string_view name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string comm_name;
        std::getline(comm, comm_name);
        if (comm_name != name) continue;
        std::ifstream schedstat(task.path() / "schedstat");
        std::uint64_t run_ns = 0;
        schedstat >> run_ns;
        std::ifstream status(task.path() / "status");
        std::uint64_t switches = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                switches += std::stoull(line.substr(line.find(':') + 1));
        }
        return std::pair{run_ns, switches};
    }
    return std::nullopt;
}

// What a running overlay costs while nobody watches: the server thread's CPU
// time and wake-ups over one second (one iteration is one second).
void BM_ObsServerIdleSecond(benchmark::State& state) {
    ObsServerOptions options;
    options.ports = {};
    options.settings = live_settings(8);
    auto server = start_obs_server(std::move(options));
    if (!server) {
        state.SkipWithError("overlay server did not start");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // named and settled
    const auto before = thread_usage("obs-source");
    if (!before) {
        state.SkipWithError("no obs-source thread");
        return;
    }
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto after = thread_usage("obs-source");
    const double seconds = static_cast<double>(state.iterations());
    state.counters["cpu_us_per_s"] = static_cast<double>(after->first - before->first) / 1000.0 / seconds;
    state.counters["wakeups_per_s"] = static_cast<double>(after->second - before->second) / seconds;
}
BENCHMARK(BM_ObsServerIdleSecond)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zephlin::bench
