#pragma once
// A scripted sound output for tests and headless runs: silence until told otherwise.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/audio.h"

namespace zephlin::platform {

class FakeAudioOutput : public AudioOutput {
public:
    std::expected<std::unique_ptr<AudioSession>, std::string> open_session() override;

    // Test side.
    void set_reachable(bool reachable);
    // The default output's id; none: no output device.
    void set_default_output(std::optional<std::string> id);
    // The level every read answers once the queued peaks are used up.
    void set_level(float level);
    void queue_peaks(std::initializer_list<float> peaks);
    // Reads fail from now on (a server that went away), until cleared.
    void set_meter_failing(bool failing);
    // Runs after every read, outside the lock (tests move a fake clock here).
    void on_read(std::function<void()> hook);
    size_t reads() const;
    size_t sessions_opened() const;
    std::optional<std::string> metered_output() const;

private:
    friend class FakeAudioSession;
    mutable std::mutex mutex_;
    bool reachable_ = false;  // a headless run has no sound system
    std::optional<std::string> default_output_ = std::string("fake-output");
    float level_ = 0;
    std::deque<float> queued_;
    bool failing_ = false;
    std::function<void()> on_read_;
    size_t reads_ = 0;
    size_t sessions_ = 0;
    std::optional<std::string> metered_;
};

}  // namespace zephlin::platform
