#pragma once
// The cat bobs to what the computer plays. A detector thread ("music-beat")
// samples the output's peak level every 80 ms while the reaction may be
// shown, decides with a hysteresis whether music is playing (2 s of sound to
// start, 3 s of near silence to stop) and derives a 0..100 pulse from a fast
// and a slow running average. Changes go to the main page as "music-beat" and
// to a running OBS overlay.
//
// Lock order: music_state, then Settings (briefly, in the refresh), and
// music_state, then the OBS server.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/app_handle.h"
#include "base/clock.h"
#include "platform/audio.h"

namespace zephlin {

struct MusicBeat {
    bool active = false;
    uint8_t strength = 0;  // 0..100
    bool operator==(const MusicBeat&) const = default;
};

// {"active":…,"strength":…}
std::string music_beat_json(const MusicBeat& beat);

// The hysteresis and the pulse, fed one peak reading per sample.
class MusicDetector {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Off, averages and pulse 0, no remembered sample.
    void reset();
    // One reading at `now`; a reading that is not finite counts as 0.
    MusicBeat sample(float peak, TimePoint now);
    bool on() const { return on_; }

private:
    bool on_ = false;
    std::optional<TimePoint> held_since_;
    std::optional<TimePoint> previous_;
    float fast_ = 0;
    float slow_ = 0;
    float pulse_ = 0;
};

// Recomputes whether the detector may run (and whether it must stop), wakes it
// on a change, and takes a published beat back to silent. Any thread.
void refresh_music_beat_state(AppHandle& app, AppState& state);

// Waits until the generation differs from `generation` (false) or `timeout`
// passed with it unchanged (true).
bool wait_music_beat_change(AppState& state, uint64_t generation, std::chrono::steady_clock::duration timeout);

// Emits "music-beat" to the pages and hands the values to a running OBS
// server. Called with the music_state lock held.
void send_music_beat(AppHandle& app, AppState& state, MusicBeat beat);
// Serialises the beat and emits "music-beat" (the page's ready command uses it too).
bool emit_music_beat(AppHandle& app, MusicBeat beat);

struct MusicBeatTiming {
    std::chrono::milliseconds sample_period{80};
    std::chrono::milliseconds device_check{1000};
    std::chrono::milliseconds retry_wait{2000};
};

// The detector thread's body; returns once the program stops.
void run_music_beat(AppHandle& app, AppState& state, platform::AudioOutput& audio, Clock& clock,
                    MusicBeatTiming timing = {});

}  // namespace zephlin
