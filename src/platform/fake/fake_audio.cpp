#include "platform/fake/fake_audio.h"

namespace zephlin::platform {

class FakeAudioSession : public AudioSession {
public:
    explicit FakeAudioSession(FakeAudioOutput& output) : output_(output) {}

    std::expected<std::string, std::string> default_output() override {
        std::lock_guard lock(output_.mutex_);
        if (!output_.reachable_) return std::unexpected("connection lost");
        if (!output_.default_output_) return std::unexpected("no output device");
        return *output_.default_output_;
    }

    std::expected<void, std::string> open_meter(const std::string& output_id) override {
        std::lock_guard lock(output_.mutex_);
        if (!output_.reachable_ || output_.failing_) return std::unexpected("meter failed");
        output_.metered_ = output_id;
        return {};
    }

    std::expected<float, std::string> read_peak() override {
        std::expected<float, std::string> peak;
        std::function<void()> hook;
        {
            std::lock_guard lock(output_.mutex_);
            ++output_.reads_;
            hook = output_.on_read_;
            if (!output_.reachable_ || output_.failing_ || !output_.metered_) {
                peak = std::unexpected("meter failed");
            } else if (!output_.queued_.empty()) {
                peak = output_.queued_.front();
                output_.queued_.pop_front();
            } else {
                peak = output_.level_;
            }
        }
        if (hook) hook();
        return peak;
    }

    void close_meter() override {
        std::lock_guard lock(output_.mutex_);
        output_.metered_.reset();
    }

private:
    FakeAudioOutput& output_;
};

std::expected<std::unique_ptr<AudioSession>, std::string> FakeAudioOutput::open_session() {
    std::lock_guard lock(mutex_);
    if (!reachable_) return std::unexpected("sound server unreachable");
    ++sessions_;
    return std::make_unique<FakeAudioSession>(*this);
}

void FakeAudioOutput::set_reachable(bool reachable) { std::lock_guard lock(mutex_); reachable_ = reachable; }
void FakeAudioOutput::set_default_output(std::optional<std::string> id) { std::lock_guard lock(mutex_); default_output_ = std::move(id); }
void FakeAudioOutput::set_level(float level) { std::lock_guard lock(mutex_); level_ = level; }
void FakeAudioOutput::queue_peaks(std::initializer_list<float> peaks) {
    std::lock_guard lock(mutex_);
    queued_.insert(queued_.end(), peaks.begin(), peaks.end());
}
void FakeAudioOutput::set_meter_failing(bool failing) { std::lock_guard lock(mutex_); failing_ = failing; }
void FakeAudioOutput::on_read(std::function<void()> hook) { std::lock_guard lock(mutex_); on_read_ = std::move(hook); }
size_t FakeAudioOutput::reads() const { std::lock_guard lock(mutex_); return reads_; }
size_t FakeAudioOutput::sessions_opened() const { std::lock_guard lock(mutex_); return sessions_; }
std::optional<std::string> FakeAudioOutput::metered_output() const { std::lock_guard lock(mutex_); return metered_; }

}  // namespace zephlin::platform
