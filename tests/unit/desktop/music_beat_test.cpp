#include "desktop/music_beat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

#include "app/fake_app.h"
#include "app/pause_state.h"
#include "app/shared_settings.h"
#include "platform/fake/fake_audio.h"
#include "support/test_support.h"

namespace zephlin {
namespace {

using namespace std::chrono_literals;
using testing::FakeApp;
using testing::make_state;
using TimePoint = MusicDetector::TimePoint;

// Feeds `peak` every 80 ms for `span`; answers the last beat.
MusicBeat feed(MusicDetector& d, TimePoint& t, float peak, std::chrono::milliseconds span) {
    MusicBeat last = {d.on(), 0};
    for (auto end = t + span; t < end; t += 80ms) last = d.sample(peak, t);
    return last;
}

TEST(MusicDetector, StartsAfterTwoWholeSecondsOfSoundAndStopsAfterThreeOfQuiet) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, int>> series;  // peak, milliseconds (sampled every 80 ms)
        bool active;
    };
    const Case cases[] = {
        {"1.9 s bursts never start", {{0.02f, 1920}, {0, 400}, {0.02f, 1920}, {0, 400}, {0.02f, 1920}}, false},
        {"2 s of sound starts", {{0.02f, 2080}}, true},
        {"1.92 s is not yet two whole seconds", {{0.02f, 2000}}, false},
        {"exactly 0.012 counts as sound", {{0.012f, 2080}}, true},
        {"just below 0.012 is quiet", {{0.0119f, 4000}}, false},
        {"2.9 s of quiet keeps it playing", {{0.05f, 2080}, {0, 2960}}, true},
        {"3 s of quiet stops it", {{0.05f, 2080}, {0, 3120}}, false},
        {"exactly 0.006 is not quiet", {{0.05f, 2080}, {0.006f, 5000}}, true},
        {"a click of sound does not break the quiet count", {{0.05f, 2080}, {0, 1600}, {0.05f, 80}, {0, 1600}}, true},
        {"not a number is silence", {{0.05f, 2080}, {NAN, 3120}}, false},
        {"a reading above full scale is loud", {{7.0f, 2080}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MusicDetector d;
        TimePoint t{};
        MusicBeat beat;
        for (auto [peak, ms] : c.series) beat = feed(d, t, peak, std::chrono::milliseconds(ms));
        EXPECT_EQ(beat.active, c.active);
        if (!beat.active) {
            EXPECT_EQ(beat.strength, 0);
        }
    }
}

TEST(MusicDetector, AGapInSamplingStartsOver) {
    MusicDetector d;
    TimePoint t{};
    ASSERT_TRUE(feed(d, t, 0.05f, 2080ms).active);
    t += 220ms;  // 300 ms since the last sample
    EXPECT_FALSE(d.sample(0.05f, t).active);
    // ...and sound must last two seconds again.
    t += 80ms;
    EXPECT_FALSE(feed(d, t, 0.05f, 1920ms).active);
    EXPECT_TRUE(feed(d, t, 0.05f, 160ms).active);

    MusicDetector near;
    TimePoint u{};
    ASSERT_TRUE(feed(near, u, 0.05f, 2080ms).active);
    u += 160ms;  // 240 ms: not more than the limit
    EXPECT_TRUE(near.sample(0.05f, u).active);
}

TEST(MusicDetector, BeatsGiveAPulseThatDecaysWhileSteadySoundGivesNone) {
    MusicDetector d;
    TimePoint t{};
    feed(d, t, 0.05f, 2080ms);  // on, with fast and slow averages near 0.05
    MusicBeat steady = feed(d, t, 0.05f, 2000ms);
    EXPECT_TRUE(steady.active);
    EXPECT_EQ(steady.strength, 0);

    MusicBeat hit = d.sample(0.9f, t);
    t += 80ms;
    EXPECT_GT(hit.strength, 50);
    EXPECT_LE(hit.strength, 100);
    MusicBeat after = d.sample(0.05f, t);
    t += 80ms;
    // The pulse falls by a third per sample at most.
    EXPECT_GE(after.strength, int(std::lround(hit.strength * 0.67)) - 1);
    EXPECT_LT(after.strength, hit.strength);
}

// Records emitted events from any thread.
class ThreadSafeApp : public FakeApp {
public:
    bool emit(std::string_view event, std::string_view payload) override {
        std::lock_guard lock(mutex);
        return FakeApp::emit(event, payload);
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::mutex mutex;
};

// The detector thread on a fake output; the fake clock moves 80 ms per read,
// and real waits are 1 ms.
struct BeatLoop {
    BeatLoop() {
        app.state = state;
        audio.set_reachable(true);
        audio.on_read([this] { clock.advance(80ms); });
        thread = std::thread([this] { run_music_beat(app, *state, audio, clock, {1ms, 1000ms, 2ms}); });
    }
    ~BeatLoop() {
        state->shutting_down = true;
        refresh_music_beat_state(app, *state);
        thread.join();
    }
    void set_headphones(bool on) {
        state->shared_settings->write()->musicHeadphones = on;
        refresh_music_beat_state(app, *state);
    }
    // Waits (in real time, bounded) until `pred` holds for the event list.
    template <typename Pred>
    bool wait_for(Pred pred) {
        for (int i = 0; i < 5000; ++i) {
            if (pred(app.events())) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    size_t count(const std::string& event) {
        size_t n = 0;
        for (auto& e : app.events()) n += e == event;
        return n;
    }

    std::shared_ptr<AppState> state = make_state();
    ThreadSafeApp app;
    platform::FakeAudioOutput audio;
    FakeClock clock;
    std::thread thread;
};

const std::string kOn = R"(emit music-beat {"active":true,"strength":0})";
const std::string kOff = R"(emit music-beat {"active":false,"strength":0})";

TEST(MusicBeatLoop, PlaysWhileEnabledAndTurningTheSettingOffSendsOneSilentBeat) {
    BeatLoop loop;
    loop.audio.set_level(0.05f);
    loop.set_headphones(true);
    ASSERT_TRUE(loop.wait_for([](auto e) { return std::count(e.begin(), e.end(), kOn) == 1; }));
    EXPECT_EQ(loop.audio.metered_output(), "fake-output");

    loop.set_headphones(false);
    EXPECT_EQ(loop.count(kOff), 1u);
    // No more sampling once disabled.
    ASSERT_TRUE(loop.wait_for([&](auto) { return !loop.audio.metered_output(); }));
    size_t reads = loop.audio.reads();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(loop.audio.reads(), reads);
    EXPECT_EQ(loop.count(kOff), 1u);
}

TEST(MusicBeatLoop, AHiddenCatIsNotSampled) {
    BeatLoop loop;
    loop.audio.set_level(0.05f);
    loop.state->hidden_by_user = true;
    loop.set_headphones(true);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(loop.audio.reads(), 0u);
    EXPECT_TRUE(loop.app.events().empty());
}

TEST(MusicBeatLoop, ANewDefaultOutputStartsTheDetectorOver) {
    BeatLoop loop;
    loop.audio.set_level(0.05f);
    loop.set_headphones(true);
    ASSERT_TRUE(loop.wait_for([](auto e) { return std::count(e.begin(), e.end(), kOn) == 1; }));
    loop.audio.set_default_output("headset");
    // Silent at the switch, and playing again only after two more seconds of sound.
    ASSERT_TRUE(loop.wait_for([](auto e) { return std::count(e.begin(), e.end(), kOn) == 2; }));
    auto events = loop.app.events();
    auto first_on = std::find(events.begin(), events.end(), kOn);
    EXPECT_NE(std::find(first_on, events.end(), kOff), events.end());
    EXPECT_EQ(loop.audio.metered_output(), "headset");
}

TEST(MusicBeatLoop, ALostSoundServerTurnsTheBeatOffLogsOnceAndRetries) {
    testing::TempFolder data;
    testing::ScopedEnv appdata("APPDATA", data.path().string());
    std::filesystem::create_directories(data.path() / "com.zephlin.desktop");
    BeatLoop loop;
    loop.audio.set_level(0.05f);
    loop.set_headphones(true);
    ASSERT_TRUE(loop.wait_for([](auto e) { return std::count(e.begin(), e.end(), kOn) == 1; }));

    loop.audio.set_meter_failing(true);
    ASSERT_TRUE(loop.wait_for([](auto e) { return std::count(e.begin(), e.end(), kOff) == 1; }));
    std::this_thread::sleep_for(30ms);  // several 2 ms retries
    loop.audio.set_meter_failing(false);
    ASSERT_TRUE(loop.wait_for([](auto e) { return std::count(e.begin(), e.end(), kOn) == 2; }));

    std::string log = testing::read_text(data.path() / "com.zephlin.desktop" / "update.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("music beat: meter failed"), std::string::npos) << log;
}

TEST(MusicBeatRefresh, EnabledOnlyWhileTheCatMayReact) {
    struct Case {
        const char* name;
        void (*setup)(AppState&);
        bool enabled;
    };
    const Case cases[] = {
        {"shown, setting on", [](AppState&) {}, true},
        {"hidden by the user", [](AppState& s) { s.hidden_by_user = true; }, false},
        {"paused", [](AppState& s) { s.pause_epoch = 1; }, false},
        {"away hiding", [](AppState& s) { s.hiding_away = true; }, false},
        {"privacy guard", [](AppState& s) { s.privacy_active = true; }, false},
        {"setting off", [](AppState& s) { s.shared_settings->write()->musicHeadphones = false; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = make_state();
        state->shared_settings->write()->musicHeadphones = true;
        FakeApp app;
        app.state = state;
        c.setup(*state);
        refresh_music_beat_state(app, *state);
        auto music = state->music_state.copy();
        EXPECT_EQ(music.enabled, c.enabled);
        EXPECT_EQ(music.generation, c.enabled ? 1u : 0u);
        EXPECT_TRUE(app.calls.empty());  // nothing was playing
    }
}

}  // namespace
}  // namespace zephlin
