#include "desktop/music_beat.h"

#include <algorithm>
#include <cmath>

#include "app/pause_state.h"
#include "base/json.h"
#include "base/log.h"
#include "obs/obs_app.h"

namespace zephlin {

namespace {

constexpr float kOnThreshold = 0.012f;   // at or above: loud
constexpr float kOffThreshold = 0.006f;  // below: quiet
constexpr auto kOnHold = std::chrono::seconds(2);
constexpr auto kOffHold = std::chrono::seconds(3);
constexpr auto kResetGap = std::chrono::milliseconds(240);
constexpr float kFastWeight = 0.58f;
constexpr float kSlowWeight = 0.12f;
constexpr float kPulseDecay = 0.67f;
constexpr float kPulseOffset = 0.012f;

constexpr MusicBeat kSilent{};

}  // namespace

std::string music_beat_json(const MusicBeat& beat) {
    RecordWriter w;
    w.add("active", beat.active).add("strength", unsigned(beat.strength));
    return w.finish();
}

void MusicDetector::reset() {
    on_ = false;
    held_since_.reset();
    previous_.reset();
    fast_ = slow_ = pulse_ = 0;
}

MusicBeat MusicDetector::sample(float peak, TimePoint now) {
    peak = std::isfinite(peak) ? std::clamp(peak, 0.0f, 1.0f) : 0.0f;
    if (previous_ && now - *previous_ > kResetGap) reset();
    previous_ = now;

    bool flipping = on_ ? peak < kOffThreshold : peak >= kOnThreshold;
    if (!flipping) {
        held_since_.reset();
    } else {
        if (!held_since_) held_since_ = now;
        // Whole seconds only: 1.99 s of sound is not yet 2.
        auto held = std::chrono::duration_cast<std::chrono::seconds>(now - *held_since_);
        if (held >= (on_ ? std::chrono::seconds(kOffHold) : std::chrono::seconds(kOnHold))) {
            on_ = !on_;
            held_since_.reset();
        }
    }

    fast_ += (peak - fast_) * kFastWeight;
    slow_ += (peak - slow_) * kSlowWeight;

    if (on_) {
        float beat = std::clamp((fast_ - slow_ - kPulseOffset) / (slow_ * 0.45f + 0.11f), 0.0f, 1.0f);
        pulse_ = std::isnan(pulse_) ? beat : std::max(pulse_ * kPulseDecay, beat);
    } else {
        pulse_ = 0;
    }
    float scaled = std::round(pulse_ * 100.0f);
    uint8_t strength = std::isfinite(scaled) ? uint8_t(std::clamp(scaled, 0.0f, 255.0f)) : 0;
    return {on_, strength};
}

bool emit_music_beat(AppHandle& app, MusicBeat beat) {
    return app.emit("music-beat", music_beat_json(beat));
}

void send_music_beat(AppHandle& app, AppState& state, MusicBeat beat) {
    emit_music_beat(app, beat);
    set_obs_music_beat(state, beat.active, beat.strength);
}

void refresh_music_beat_state(AppHandle& app, AppState& state) {
    auto music = state.music_state.lock();
    bool stop = state.shutting_down.load();
    bool enabled = false;
    if (!stop && !cat_hidden(state) && !state.hiding_away.load() && !state.privacy_active.load())
        enabled = state.shared_settings->read()->musicHeadphones;
    if (enabled == music->enabled && stop == music->stop) return;
    music->enabled = enabled;
    music->stop = stop;
    ++music->generation;
    if (music->last_active || music->last_strength != 0) {
        music->last_active = false;
        music->last_strength = 0;
        send_music_beat(app, state, kSilent);
    }
    state.music_wake.notify_all();
}

bool wait_music_beat_change(AppState& state, uint64_t generation, std::chrono::steady_clock::duration timeout) {
    auto music = state.music_state.lock();
    return !state.music_wake.wait_for(music.lock(), timeout, [&] { return music->generation != generation; });
}

namespace {

// One enabled stretch of the detector: from enabling until the generation moves.
class MeteringRun {
public:
    MeteringRun(AppHandle& app, AppState& state, platform::AudioSession& session, Clock& clock,
                const MusicBeatTiming& timing, uint64_t generation, bool& failure_logged)
        : app_(app), state_(state), session_(session), clock_(clock), timing_(timing), generation_(generation),
          failure_logged_(failure_logged) {}

    void run() {
        for (;;) {
            auto now = clock_.mono_now();
            if (!metering_ || now >= next_check_) {
                if (!check_device(now)) {
                    if (!fail_and_wait()) return;
                    continue;
                }
            }
            auto peak = session_.read_peak();
            if (!peak) {
                if (!fail_and_wait(peak.error())) return;
                continue;
            }
            failure_logged_ = false;
            MusicBeat beat = detector_.sample(*peak, clock_.mono_now());
            if (!publish(beat)) return;
            if (!wait_music_beat_change(state_, generation_, timing_.sample_period)) return;
        }
    }

    ~MeteringRun() { session_.close_meter(); }

private:
    bool check_device(std::chrono::steady_clock::time_point now) {
        auto id = session_.default_output();
        if (!id) return note_failure(id.error());
        if (!metering_ || *id != device_) {
            if (auto opened = session_.open_meter(*id); !opened) return note_failure(opened.error());
            device_ = *id;
            metering_ = true;
            detector_.reset();
        }
        next_check_ = now + timing_.device_check;
        return true;
    }

    bool note_failure(const std::string& why) {
        error_ = why;
        return false;
    }

    // Drops the meter, takes the page back to silent and waits before the next
    // attempt; false when the generation moved meanwhile.
    bool fail_and_wait(std::optional<std::string> why = std::nullopt) {
        if (why) error_ = *why;
        if (!failure_logged_) {
            append_update_log("music beat: " + error_);
            failure_logged_ = true;
        }
        session_.close_meter();
        metering_ = false;
        if (!publish(kSilent)) return false;
        return wait_music_beat_change(state_, generation_, timing_.retry_wait);
    }

    // False when the generation moved: the stretch is over.
    bool publish(MusicBeat beat) {
        auto music = state_.music_state.lock();
        if (music->generation != generation_) return false;
        if (beat.active != music->last_active || beat.strength != music->last_strength) {
            music->last_active = beat.active;
            music->last_strength = beat.strength;
            send_music_beat(app_, state_, beat);
        }
        return true;
    }

    AppHandle& app_;
    AppState& state_;
    platform::AudioSession& session_;
    Clock& clock_;
    const MusicBeatTiming& timing_;
    const uint64_t generation_;
    bool& failure_logged_;
    MusicDetector detector_;
    bool metering_ = false;
    std::string device_;
    std::string error_;
    std::chrono::steady_clock::time_point next_check_{};
};

}  // namespace

void run_music_beat(AppHandle& app, AppState& state, platform::AudioOutput& audio, Clock& clock,
                    MusicBeatTiming timing) {
    bool failure_logged = false;
    for (;;) {
        uint64_t generation;
        {
            auto music = state.music_state.lock();
            state.music_wake.wait(music.lock(), [&] { return music->enabled || music->stop; });
            if (music->stop) return;
            generation = music->generation;
        }
        auto session = audio.open_session();
        if (!session) {
            if (!failure_logged) {
                append_update_log("music beat: " + session.error());
                failure_logged = true;
            }
            wait_music_beat_change(state, generation, timing.retry_wait);
            continue;
        }
        MeteringRun(app, state, **session, clock, timing, generation, failure_logged).run();
    }
}

}  // namespace zephlin
