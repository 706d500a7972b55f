// The output peak meter on PulseAudio: a record stream on the default sink's
// monitor source, with the server doing the peak detection (one float per
// 40 ms), so no audio is decoded, copied or resampled here. Everything runs on
// the calling thread with a private, non-threaded main loop that is pumped
// without blocking at each read. Between two of the server's peaks the meter
// keeps showing the last one, as a level meter does: a read that falls between
// deliveries (a busy server sends them late and in bursts) is not silence.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/linux_platform.h"

namespace zephlin::platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kConnectLimit = std::chrono::seconds(2);
constexpr auto kQueryLimit = std::chrono::seconds(1);
constexpr uint32_t kPeakRate = 25;  // peaks per second delivered by the server
// How long the last peak stands for the level when nothing newer has arrived; a
// stream that stays silent longer than this (stalled) reads as silence.
constexpr auto kPeakHold = std::chrono::milliseconds(500);

class PulseSession : public AudioSession {
public:
    ~PulseSession() override { disconnect(); }

    std::expected<void, std::string> connect() {
        disconnect();
        loop_ = pa_mainloop_new();
        if (!loop_) return std::unexpected("no PulseAudio main loop");
        context_ = pa_context_new(pa_mainloop_get_api(loop_), "Zephlin");
        if (!context_) return std::unexpected("no PulseAudio context");
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return std::unexpected(std::string("PulseAudio: ") + pa_strerror(pa_context_errno(context_)));
        bool ready = pump_until(Clock::now() + kConnectLimit, [&] {
            auto s = pa_context_get_state(context_);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        });
        if (!ready || pa_context_get_state(context_) != PA_CONTEXT_READY)
            return std::unexpected(std::string("PulseAudio: ") + pa_strerror(pa_context_errno(context_)));
        return {};
    }

    std::expected<std::string, std::string> default_output() override {
        if (!context_ready()) {
            // The server went away or restarted: one reconnect per query.
            close_meter();
            if (auto c = connect(); !c) return std::unexpected(c.error());
        }
        struct Query { bool done = false; std::string sink; } query;
        pa_operation* op = pa_context_get_server_info(
            context_,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* q = static_cast<Query*>(data);
                if (info && info->default_sink_name) q->sink = info->default_sink_name;
                q->done = true;
            },
            &query);
        if (!finish(op, query.done)) return std::unexpected("PulseAudio: server info failed");
        if (query.sink.empty()) return std::unexpected("PulseAudio: no default output");
        return query.sink;
    }

    std::expected<void, std::string> open_meter(const std::string& sink) override {
        close_meter();
        if (!context_ready()) return std::unexpected("PulseAudio: not connected");
        struct Query { bool done = false; std::string monitor; } query;
        pa_operation* op = pa_context_get_sink_info_by_name(
            context_, sink.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* q = static_cast<Query*>(data);
                if (info && info->monitor_source_name) q->monitor = info->monitor_source_name;
                if (eol != 0) q->done = true;
            },
            &query);
        if (!finish(op, query.done) || query.monitor.empty())
            return std::unexpected("PulseAudio: no monitor for " + sink);

        pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kPeakRate, 1};
        stream_ = pa_stream_new(context_, "Zephlin peak meter", &spec, nullptr);
        if (!stream_) return std::unexpected("PulseAudio: no stream");
        pa_stream_set_read_callback(
            stream_, [](pa_stream* s, size_t, void* data) { static_cast<PulseSession*>(data)->drain(s); }, this);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.fragsize = sizeof(float);
        auto flags = pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY |
                                       PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
        if (pa_stream_connect_record(stream_, query.monitor.c_str(), &attr, flags) < 0) {
            close_meter();
            return std::unexpected("PulseAudio: cannot record " + query.monitor);
        }
        bool ready = pump_until(Clock::now() + kQueryLimit, [&] {
            auto s = pa_stream_get_state(stream_);
            return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        });
        if (!ready || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            close_meter();
            return std::unexpected("PulseAudio: meter did not start");
        }
        peak_ = 0;
        fresh_ = false;
        last_peak_ = 0;
        return {};
    }

    std::expected<float, std::string> read_peak() override {
        if (!stream_) return std::unexpected("PulseAudio: no meter");
        // Dispatch what has arrived, without waiting for more.
        for (int i = 0; i < 64 && pa_mainloop_iterate(loop_, 0, nullptr) > 0; ++i) {
        }
        if (!context_ready() || pa_stream_get_state(stream_) != PA_STREAM_READY)
            return std::unexpected("PulseAudio: meter stopped");
        auto now = Clock::now();
        if (fresh_) {
            last_peak_ = peak_;
            last_delivery_ = now;
            peak_ = 0;
            fresh_ = false;
        } else if (now - last_delivery_ > kPeakHold) {
            last_peak_ = 0;
        }
        return last_peak_;
    }

    void close_meter() override {
        if (!stream_) return;
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

private:
    void drain(pa_stream* s) {
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
            fresh_ = true;
            if (data) {
                const auto* samples = static_cast<const float*>(data);
                for (size_t i = 0; i < bytes / sizeof(float); ++i) {
                    float v = std::fabs(samples[i]);
                    if (std::isfinite(v) && v > peak_) peak_ = v;
                }
            }
            pa_stream_drop(s);
        }
    }

    bool context_ready() const { return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY; }

    // Runs the loop until `done` holds or the limit passes; never blocks past the limit.
    template <typename Done>
    bool pump_until(Clock::time_point limit, Done done) {
        while (!done()) {
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(limit - Clock::now());
            if (left.count() <= 0) return false;
            if (pa_mainloop_prepare(loop_, int(left.count())) < 0) return false;
            if (pa_mainloop_poll(loop_) < 0) return false;
            if (pa_mainloop_dispatch(loop_) < 0) return false;
        }
        return true;
    }

    bool finish(pa_operation* op, const bool& done) {
        if (!op) return false;
        bool ok = pump_until(Clock::now() + kQueryLimit, [&] {
            return done || pa_operation_get_state(op) != PA_OPERATION_RUNNING || !context_ready();
        });
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
        pa_operation_unref(op);
        return ok && done;
    }

    void disconnect() {
        close_meter();
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        if (loop_) {
            pa_mainloop_free(loop_);
            loop_ = nullptr;
        }
    }

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    float peak_ = 0;         // highest peak delivered since the last read
    bool fresh_ = false;     // a peak (or a hole) was delivered since the last read
    float last_peak_ = 0;    // what the last read returned
    Clock::time_point last_delivery_{};
};

}  // namespace

std::expected<std::unique_ptr<AudioSession>, std::string> linux_gtk::PulseAudioOutput::open_session() {
    auto session = std::make_unique<PulseSession>();
    if (auto connected = session->connect(); !connected) return std::unexpected(connected.error());
    return session;
}

}  // namespace zephlin::platform
