#include <gtest/gtest.h>

#include <cctype>
#include <thread>

#include "app/settings_store.h"
#include "input/input_loop.h"
#include "loop_fixture.h"
#include "obs/obs_app.h"
#include "support/loopback_client.h"
#include "support/test_support.h"

namespace zephlin {
namespace {

using namespace std::chrono_literals;
using testing::LoopFixture;

class Loop : public LoopFixture {
protected:
    void SetUp() override {
        input.set_key_text(38, 1, "a");
        start();
        passes(2);  // the focus is known, and no password field
    }

    // `n` presses of "a", a pass after each, `gap` apart.
    void type(int n, std::chrono::milliseconds gap) {
        for (int i = 0; i < n; ++i) {
            push_key(0x41, 38);
            passes(1);
            clock.advance(gap);
        }
    }
};

TEST_F(Loop, KeysReachThePageAndTheCountersNamedOrNot) {
    push_key(0x41, 38);
    push_key(0x7C, 191);  // F13: no name
    push_key(0x0D, 36);
    passes(1);
    EXPECT_EQ(emitted("key"), (std::vector<std::string>{"\"a\"", "\"Enter\""}));
    EXPECT_EQ(all_counts().keys, 3u);
}

TEST_F(Loop, AHiddenCatCountsKeysWithoutShowingThem) {
    state->obs_only_active.store(true);
    push_key(0x41, 38);
    passes(1);
    EXPECT_TRUE(emitted("key").empty());
    EXPECT_EQ(all_counts().keys, 1u);
}

TEST_F(Loop, EventsOfAnotherPauseGenerationAreDropped) {
    push_key(0x41, 38, /*generation=*/8);
    passes(1);
    state->pause_epoch.store(1);  // paused: the loop only sleeps
    push_key(0x41, 38);
    auto before = clock.mono_now();
    passes(3);
    EXPECT_EQ(clock.mono_now() - before, 3 * kPausedSleep);
    state->pause_epoch.store(2);
    passes(3);
    EXPECT_TRUE(emitted("key").empty());
    EXPECT_EQ(all_counts().keys, 0u);
    EXPECT_EQ(loop->seen_generation(), 2u);
}

TEST_F(Loop, ClickPayloads) {
    // The cat window at (100, 200) on a display scaled 2x, size "medium" (0.8).
    window->scale = 2.0;
    set([](Settings& s) { s.size = "medium"; });
    struct Case {
        const char* what;
        uint16_t button;
        bool through;
        std::optional<platform::Point> point;
        std::string payload;
    };
    const Case cases[] = {
        {"left, click-through", 1, true, platform::Point{260, 440}, "{\"through\":true,\"x\":100.0,\"y\":150.0}"},
        {"left, click-through off", 1, false, platform::Point{260, 440}, "null"},
        {"left, no press point", 1, true, std::nullopt, "null"},
        {"right", 2, true, std::nullopt, "null"},
        {"middle", 4, true, std::nullopt, "null"},
    };
    for (const Case& c : cases) {
        app.calls.clear();
        set([&](Settings& s) { s.clickThrough = c.through; });
        push_click(c.button, c.point);
        passes(1);
        EXPECT_EQ(emitted("click"), std::vector<std::string>{c.payload}) << c.what;
    }
    EXPECT_EQ(all_counts().keys, 0u) << "clicks are not counted";
}

TEST_F(Loop, PasswordFieldBlocksKeysUntilTheFocusHasLeftItFor300ms) {
    const platform::Focus password{7, 2};
    input.set_focus(password);
    input.set_password_snapshot(platform::PasswordSnapshot{password, 1});
    passes(1);
    EXPECT_EQ(emitted("privacy-guard"), std::vector<std::string>{"true"});
    EXPECT_TRUE(state->privacy_active.load());
    push_key(0x41, 38);
    passes(1);

    // The focus moves on to an ordinary field.
    const platform::Focus plain{7, 3};
    input.set_focus(plain);
    input.set_password_snapshot(platform::PasswordSnapshot{plain, 0});
    push_key(0x41, 38);
    passes(1);
    EXPECT_TRUE(emitted("key").empty()) << "within 0.3 s of the last password reading";
    clock.advance(300ms);
    passes(2);
    push_key(0x41, 38);
    passes(1);
    EXPECT_EQ(emitted("privacy-guard"), (std::vector<std::string>{"true", "false"}));
    EXPECT_EQ(emitted("key"), std::vector<std::string>{"\"a\""});
    EXPECT_EQ(all_counts().keys, 1u) << "keys typed in the password field are not counted";
}

TEST_F(Loop, KeysInAProgramWithoutAccessibilityAreShownFromTheFirstOneAfterTheSwitch) {
    // A terminal without accessibility: the watcher can never tell, so its check is undecided
    // and backs off; the stand-in for it is the second undecided reading.
    const platform::Focus terminal{9, 1};
    input.set_focus(terminal);
    input.set_password_snapshot(platform::PasswordSnapshot{terminal, kUndecided});
    push_key(0x41, 38);  // typed before the loop has seen the switch: held for the second reading
    passes(1);
    EXPECT_TRUE(emitted("key").empty());
    type(7, 50ms);
    EXPECT_EQ(emitted("key").size(), 8u);
    EXPECT_EQ(all_counts().keys, 8u);
}

TEST_F(Loop, NoKeyLeaksWhileTheWatcherAnswersLateForANewFocus) {
    // The user clicks into the password field of another program: the foreground changes at
    // once, while the program's accessibility event comes later; until then the watcher has no
    // answer for it (what it last heard from the program was about an ordinary field).
    const platform::Focus activated{11, 1};
    input.set_focus(activated);
    input.set_password_snapshot(platform::PasswordSnapshot{activated, kNoAnswer});
    type(6, 20ms);
    // The event arrives: the focus is a password field.
    const platform::Focus password{11, 2};
    input.set_focus(password);
    input.set_password_snapshot(platform::PasswordSnapshot{password, kPassword});
    type(6, 20ms);
    EXPECT_TRUE(emitted("key").empty());
    EXPECT_EQ(all_counts().keys, 0u);
    EXPECT_EQ(emitted("privacy-guard"), std::vector<std::string>{"true"});
}

TEST_F(Loop, AnAccessibleProgramThatNeverAnswersHoldsKeysUntilTheWatcherGivesUp) {
    const platform::Focus quiet{12, 1};
    input.set_focus(quiet);
    input.set_password_snapshot(platform::PasswordSnapshot{quiet, kNoAnswer});
    type(40, 20ms);  // 800 ms: a busy machine's late answer may still be a password field
    EXPECT_TRUE(emitted("key").empty());
    // The watcher has asked the program in vain: its focus is undecided.
    input.set_password_snapshot(platform::PasswordSnapshot{quiet, kUndecided});
    type(3, 0ms);
    EXPECT_FALSE(emitted("key").empty());
    EXPECT_EQ(all_counts().keys, emitted("key").size()) << "the keys held meanwhile were dropped, not counted";
}

// The focus reaches a password field by a Tab, a window switch, a prompt that maps focused or a
// button's handler, and the watcher's news of it comes after the keys typed there: each key
// waits for a look at the focus that the watcher began after it, and only such a look lets it go.
struct LookCase {
    const char* what;
    std::optional<platform::KeyCheck> look;  // ticket 1 is the key's
    bool shown;
};

class KeysWaitForALook : public testing::LoopFixture, public ::testing::WithParamInterface<LookCase> {};

TEST_P(KeysWaitForALook, TakenAfterThem) {
    const LookCase& c = GetParam();
    input.set_key_text(38, 1, "a");
    input.set_key_looks(true);
    // What the watcher last heard: the ordinary field, long settled.
    input.set_password_snapshot(platform::PasswordSnapshot{kEditor, kNotPassword});
    start();
    passes(2);
    clock.advance(400ms);
    push_key(0x41, 38);
    passes(2);
    EXPECT_TRUE(emitted("key").empty()) << "the key waits for its look";
    platform::PasswordSnapshot snapshot{kEditor, kNotPassword};
    snapshot.key_check = c.look;
    input.set_password_snapshot(snapshot);
    passes(80);  // well past the half second
    EXPECT_EQ(emitted("key").size(), c.shown ? 1u : 0u);
    EXPECT_EQ(all_counts().keys, c.shown ? 1u : 0u);
}

using platform::KeyCheck;
constexpr platform::Focus kSettled{7, 1};  // the fixture's focus
INSTANTIATE_TEST_SUITE_P(
    Loop, KeysWaitForALook,
    ::testing::Values(LookCase{"an ordinary field", KeyCheck{1, kSettled, kNotPassword, 0}, true},
                      LookCase{"the password field a Tab moved to, before its news came",
                               KeyCheck{1, kSettled, kPassword, 0}, false},
                      LookCase{"a program that did not take its input in time",
                               KeyCheck{1, kSettled, kNoAnswer, 0}, false},
                      LookCase{"no look in time", std::nullopt, false},
                      LookCase{"only a look older than the key", KeyCheck{0, kSettled, kNotPassword, 0}, false},
                      LookCase{"an ordinary field of a window the focus has left since",
                               KeyCheck{1, platform::Focus{7, 9}, kNotPassword, 0}, false}),
    [](const ::testing::TestParamInfo<LookCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(Loop, AKeyWhoseLookFoundTheFocusMovedOnIsLookedAtAgain) {
    input.set_key_looks(true);
    input.set_password_snapshot(platform::PasswordSnapshot{kEditor, kNotPassword});
    passes(2);
    push_key(0x41, 38);
    const platform::Focus moved{7, 4};  // another element of the window, not heard of yet
    look_for_keys(platform::KeyCheck{1, moved, kNotPassword, 0}, 1);
    EXPECT_EQ(input.last_key_ticket(), 2u) << "another look is asked for";
    look_for_keys(platform::KeyCheck{1, kEditor, kNotPassword, 0}, 3);
    EXPECT_TRUE(emitted("key").empty()) << "the earlier look no longer decides it";
    look_for_keys(platform::KeyCheck{2, kEditor, kNotPassword, 0}, 2);
    EXPECT_EQ(emitted("key"), std::vector<std::string>{"\"a\""});
}

// A prompt maps focused and takes the keys before the window manager names it active; it has
// closed again by the time a look at the editor would let them go. The look that found the prompt
// decides: the keys, the one it covers and the one typed while it was under way, may have gone
// into the prompt.
TEST_F(Loop, KeysALookFoundInAnotherWindowAreDropped) {
    keys_wait_for_looks_in_the_editor();
    push_key(0x41, 38);  // ticket 1
    clock.advance(10ms);
    push_key(0x42, 39);  // ticket 2, while the look for "a" is under way
    clock.advance(10ms);
    look_for_keys(platform::KeyCheck{1, platform::Focus{8, 2}, kNotPassword, 0, {}, clock.mono_now(), true}, 1);
    const platform::KeyCheck editor{2, kEditor, kNotPassword, 0, {}, clock.mono_now()};
    look_for_keys(editor, 2);
    clock.advance(kKeyLookWait);  // long past any wait for another look
    look_for_keys(editor, 2);
    EXPECT_TRUE(emitted("key").empty());
    EXPECT_EQ(all_counts().keys, 0u);
}

TEST_F(Loop, KeysGoOutInTheOrderTheyWereTypedWhateverLookLetsThemGo) {
    keys_wait_for_looks_in_the_editor();
    push_key(0x41, 38);  // ticket 1
    // "b" has come to the raw input thread (ticket 2) but not yet to the loop, when the look for
    // "a" finds the focus moved on: "a" waits for another look (ticket 3).
    const uint64_t b_ticket = input.note_key(false);
    look_for_keys(platform::KeyCheck{1, platform::Focus{7, 4}, kNotPassword, 0}, 1);
    push_key(0x42, 39, std::nullopt, b_ticket);
    // The look that covers "b" is not the one "a" waits for.
    look_for_keys(platform::KeyCheck{2, kEditor, kNotPassword, 0}, 3);
    EXPECT_TRUE(emitted("key").empty()) << "\"b\" waits for \"a\"";
    look_for_keys(platform::KeyCheck{3, kEditor, kNotPassword, 0}, 2);
    EXPECT_EQ(emitted("key"), (std::vector<std::string>{"\"a\"", "\"b\""}));
    EXPECT_EQ(all_counts().keys, 2u);
}

// A mouse press may move the focus, into a field of the active window or into another window
// it activates, and the watcher reads where it went a little later: keys typed meanwhile may
// belong to the new focus, whose answer is not in yet. Only a reading taken after the press
// lets them go; without one in time they are dropped.
enum class Read { not_after, before_the_press, after_the_press };
struct PressNews {
    platform::PasswordSnapshot snapshot;
    Read read = Read::after_the_press;
};
struct PressCase {
    const char* what;
    // What the watcher holds after the press, in order, 24 ms apart. An "a" is typed before
    // each piece of news (16 ms after the press, then 8 ms after the news before), a "b"
    // after the last (at once when there is none).
    std::vector<PressNews> news;
    // Of those keys, what reaches the page, the overlay and the counters.
    std::vector<std::string> shown;
    // A second press comes 8 ms after the first "a", as in a double click.
    bool again = false;
};

void PrintTo(const PressCase& c, std::ostream* out) { *out << c.what; }

class KeysAfterAPress : public testing::LoopFixture, public ::testing::WithParamInterface<PressCase> {
protected:
    void SetUp() override {
        input.set_key_text(38, 1, "a");
        input.set_key_text(56, 1, "b");
        ObsServerOptions options;
        options.ports = {};
        auto server = start_obs_server(*state, options, [] { return std::string("en"); });
        ASSERT_TRUE(server) << server.error().message();
        *state->obs_server.lock() = *server;
        const std::string port = std::to_string((*server)->port());
        stream_ = std::make_unique<testing::LoopbackClient>((*server)->port());
        stream_->send("GET /obs/events HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n");
        ASSERT_TRUE(stream_->read_until("event: state", 5s)) << stream_->received();
        for (int i = 0; i < 500 && overlay_clients() == 0; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(overlay_clients(), 1u) << "the overlay takes entries only while somebody watches";
    }

    ObsShared& overlay() { return (*state->obs_server.lock())->shared(); }
    uint64_t overlay_clients() {
        std::lock_guard lock(overlay().mutex);
        return overlay().clients;
    }
    // Every entry the overlay ever took, the ones a privacy change dropped included.
    uint64_t overlay_entries() {
        std::lock_guard lock(overlay().mutex);
        return overlay().next_seq;
    }

    void run_for(std::chrono::milliseconds span) {
        for (auto end = clock.mono_now() + span; clock.mono_now() < end;) loop->pass();
    }

    std::unique_ptr<testing::LoopbackClient> stream_;
};

TEST_P(KeysAfterAPress, WaitForTheWatcherToReadWhereTheFocusWent) {
    const PressCase& c = GetParam();
    input.set_password_snapshot(platform::PasswordSnapshot{kEditor, kNotPassword});
    start();
    run_for(50ms);  // an ordinary field has the focus
    app.calls.clear();
    const uint64_t counted = all_counts().keys, entries = overlay_entries();

    MonoTime pressed = clock.mono_now();
    push_click(1, platform::Point{300, 300});
    run_for(16ms);
    push_key(0x41, 38);
    if (c.again) {
        run_for(8ms);
        pressed = clock.mono_now();
        push_click(1, platform::Point{300, 300});
    }
    MonoTime last_read{};
    platform::Focus last_found;
    for (std::size_t i = 0; i < c.news.size(); ++i) {
        run_for(24ms);
        platform::PasswordSnapshot news = c.news[i].snapshot;
        if (c.news[i].read == Read::after_the_press) {
            last_read = pressed;
            last_found = news.focus;
        }
        if (c.news[i].read == Read::before_the_press) last_read = pressed - 1ms;
        news.read_after_press = last_read;
        news.focus_after_press = last_found;
        input.set_focus(news.focus);
        input.set_password_snapshot(news);
        run_for(8ms);
        if (i + 1 < c.news.size()) push_key(0x41, 38);
    }
    push_key(0x42, 56);
    run_for(400ms);

    std::vector<std::string> shown;
    for (const std::string& name : c.shown) shown.push_back("\"" + name + "\"");
    EXPECT_EQ(emitted("key"), shown);
    EXPECT_EQ(all_counts().keys - counted, c.shown.size());
    EXPECT_EQ(overlay_entries() - entries, (c.again ? 2 : 1) + c.shown.size()) << "the clicks and the keys shown";
    const bool password = !c.news.empty() && c.news.back().snapshot.reading == kPassword;
    EXPECT_EQ(emitted("privacy-guard"), password ? std::vector<std::string>{"true"} : std::vector<std::string>{});
}

// A press on a spot that takes no focus is never read: the keys typed until the watcher gives up
// on it (or, when it never says so, until kPressUnreadFor) are dropped, and those after it shown.
TEST_F(KeysAfterAPress, AreShownAgainOnceTheWatcherGivesUpOnAPress) {
    input.set_password_snapshot(platform::PasswordSnapshot{kEditor, kNotPassword});
    start();
    run_for(50ms);
    for (const bool gives_up : {true, false}) {
        const MonoTime pressed = clock.mono_now();
        push_click(1, platform::Point{300, 300});
        run_for(16ms);
        push_key(0x41, 38);
        run_for(400ms);
        push_key(0x41, 38);
        run_for(200ms);
        if (gives_up) {
            platform::PasswordSnapshot news{kEditor, kNotPassword};
            news.press_unread = pressed;
            input.set_password_snapshot(news);
        } else {
            run_for(kPressUnreadFor);
        }
        run_for(50ms);
        push_key(0x42, 56);
        run_for(100ms);
    }
    EXPECT_EQ(emitted("key"), (std::vector<std::string>{"\"b\"", "\"b\""}));
    EXPECT_EQ(all_counts().keys, 2u);
}

constexpr platform::Focus kField{7, 2}, kOtherField{7, 3}, kActivated{11, 1}, kActivatedField{11, 2};
constexpr platform::Focus kPressed{7, 1};  // the field that has the focus before the press

INSTANTIATE_TEST_SUITE_P(
    Loop, KeysAfterAPress,
    ::testing::Values(
        PressCase{"into a password field of the active window", {{{kField, kPassword}}}, {}},
        PressCase{"twice into a password field", {{{kField, kPassword}}}, {}, true},
        // The "a" typed before the news went into the field the press landed on.
        PressCase{"into an ordinary field of the active window", {{{kField, kNotPassword}}}, {"a", "b"}},
        PressCase{"into a password field of the window it activates",
                  {{{kActivated, kNoAnswer}, Read::not_after}, {{kActivatedField, kPassword}}}, {}},
        // The first "a" was stamped with the window the press left: it is not known where it went.
        PressCase{"into an ordinary field of the window it activates",
                  {{{kActivated, kNoAnswer}, Read::not_after}, {{kActivatedField, kNotPassword}}}, {"a", "b"}},
        // The program, asked after the press, names the focused field, and the press landed on it.
        PressCase{"on the focused field, which keeps the focus", {{{kPressed, kNotPassword}}}, {"a", "b"}},
        // The orderings a busy machine brings: the old field's loss comes before the new
        // field's gain (and tells nothing), the only reading is older than the press, or no
        // reading comes at all. The keys typed meanwhile are dropped rather than shown.
        PressCase{"into a password field, the old field's loss first",
                  {{{kPressed, kNotPassword}, Read::not_after}, {{kField, kPassword}}}, {}},
        PressCase{"with a reading older than the press", {{{kPressed, kNotPassword}, Read::before_the_press}}, {}},
        PressCase{"with no reading at all", {}, {}},
        // The "a" typed between the presses went where the first one put the focus, which
        // nothing read: it is not credited to the field of the second.
        PressCase{"twice, the second time into another ordinary field", {{{kOtherField, kNotPassword}}}, {"b"}, true},
        PressCase{"twice, read only after the first press",
                  {{{kPressed, kNotPassword}, Read::before_the_press}}, {}, true}),
    [](const ::testing::TestParamInfo<PressCase>& info) {
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

TEST_F(Loop, AStillCursorIsSentOnceAndAgainAfterTheCatReturns) {
    passes(6);
    EXPECT_EQ(emitted("cursor"), std::vector<std::string>{"{\"x\":400.0,\"y\":300.0,\"nx\":-0.23958333333333331,\"ny\":-0.037037037037037035}"});
    state->hidden_by_user.store(true);
    passes(4);
    state->hidden_by_user.store(false);
    passes(6);
    EXPECT_EQ(emitted("cursor").size(), 2u);
    displays.set_cursor(platform::Point{510, 500});
    passes(2);
    EXPECT_EQ(emitted("cursor").size(), 3u);
}

// With the raw input thread able to report motion, a hidden cat's loop stops polling a still
// cursor: it sleeps up to its next tick (or privacy recheck) and polls again once told of motion.
class QuietLoop : public LoopFixture {
protected:
    void SetUp() override {
        use_wake = true;
        state->input_wake.set_motion_watch(true);
        start();
        passes(2);
    }
};

TEST_F(QuietLoop, AHiddenCatsStillCursorWaitsForMotionInsteadOfPolling) {
    EXPECT_FALSE(state->input_wake.motion_wanted()) << "a visible cat polls as before";
    EXPECT_EQ(waits.back(), kWaitActive);
    state->obs_only_active.store(true);
    passes(2);
    EXPECT_TRUE(state->input_wake.motion_wanted());
    EXPECT_GT(waits.back(), kWaitHidden);
    EXPECT_LE(waits.back(), 1000ms);

    // The raw input thread reports motion: the next pass reads the cursor and polls again.
    set([](Settings& s) { s.password_privacy = false; });
    displays.set_cursor(platform::Point{640, 500});
    state->input_wake.motion_seen();
    passes(1);
    EXPECT_FALSE(state->input_wake.motion_wanted());
    EXPECT_EQ(waits.back(), kWaitHidden) << "the cursor moved";
    EXPECT_TRUE(emitted("cursor").size() == 1) << "nothing is sent to the page while hidden";

    passes(2);  // still again
    EXPECT_TRUE(state->input_wake.motion_wanted());
    EXPECT_GT(waits.back(), kWaitHidden) << "up to the next tick";

    state->obs_only_active.store(false);
    passes(2);
    EXPECT_FALSE(state->input_wake.motion_wanted()) << "shown again: polled at the visible rate";
    EXPECT_LE(waits.back(), kWaitIdle);
    EXPECT_EQ(emitted("cursor").size(), 2u) << "the cursor where it now is";
}

TEST_F(QuietLoop, KeysAndTheTickStillRunWhileTheLoopSleeps) {
    state->obs_only_active.store(true);
    passes(4);
    const uint64_t posts = fullscreen_posts;
    input.set_window_rect(77, platform::Rect{1400, 600, 1796, 1002});
    input.set_foreground_window(platform::ForegroundWindow{.id = 5, .rect = platform::Rect{-1, -2, 1921, 1082}});
    passes(4);
    EXPECT_TRUE(state->fullscreen_hidden.load()) << "the once-per-second work runs at the deadline";
    EXPECT_EQ(uint64_t(fullscreen_posts), posts + 1);
    push_key(0x41, 38);
    passes(1);
    EXPECT_EQ(all_counts().keys, 1u);
}

TEST_F(QuietLoop, APausedLoopWaitsForTheNextGenerationInsteadOfPolling) {
    state->pause_epoch.store(1);
    passes(3);
    EXPECT_EQ(waits.back(), kPausedWait);
    EXPECT_EQ(loop->seen_generation(), 1u);
    state->pause_epoch.store(2);
    passes(1);
    EXPECT_EQ(loop->seen_generation(), 2u);
}

TEST_F(Loop, DragFlagFollowsTheShellsMoveDragWithTheLeftButtonHeld) {
    window->dragging = true;
    passes(2);
    EXPECT_TRUE(window->scripts.empty()) << "no left button held";
    state->left_button_held.store(state->pause_epoch.load() + 1);
    passes(2);
    window->dragging = false;
    passes(2);
    EXPECT_EQ(window->scripts, (std::vector<std::string>{"window.__zephlinDragging = true;", "window.__zephlinDragging = false;"}));
}

TEST_F(Loop, MouseMetresFromPhysicalPixelsAndDpi) {
    struct Case {
        const char* what;
        uint32_t dpi;
        int32_t dx;
        std::chrono::milliseconds pause;
        double metres;
    };
    const Case cases[] = {
        {"one inch at 96 dpi", 96, 96, 0ms, 0.0254},
        {"the same pixels at 192 dpi", 192, 96, 0ms, 0.0127},
        {"samples 300 ms apart", 96, 96, 300ms, 0.0},
    };
    for (const Case& c : cases) {
        displays.set_monitors({{"A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, c.dpi, true}});
        displays.set_cursor(platform::Point{0, 500});
        passes(2);
        double before = all_counts().meters;
        clock.advance(c.pause);
        displays.set_cursor(platform::Point{c.dx, 500});
        passes(2);
        EXPECT_NEAR(all_counts().meters - before, c.metres, 1e-9) << c.what;
    }
}

TEST_F(Loop, MovingAcrossMonitorsAddsNoDistance) {
    displays.set_monitors({{"A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true},
                           {"B", {1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}, 96, false}});
    displays.set_cursor(platform::Point{1900, 500});
    passes(2);
    double before = all_counts().meters;
    displays.set_cursor(platform::Point{1940, 500});
    passes(2);
    EXPECT_EQ(all_counts().meters, before);
}

TEST_F(Loop, AFullScreenWindowOnTheCatsMonitorHidesTheCat) {
    input.set_window_rect(77, platform::Rect{1400, 600, 1796, 1002});
    input.set_foreground_window(platform::ForegroundWindow{.id = 5, .rect = platform::Rect{-1, -2, 1921, 1082}});
    clock.advance(1s);
    passes(1);
    EXPECT_TRUE(state->fullscreen_hidden.load());
    EXPECT_EQ(fullscreen_posts, 1);
    input.set_foreground_window(platform::ForegroundWindow{.id = 5, .rect = platform::Rect{100, 100, 900, 700}});
    clock.advance(1s);
    passes(1);
    EXPECT_FALSE(state->fullscreen_hidden.load());
    EXPECT_EQ(fullscreen_posts, 2);
}

TEST_F(Loop, TheReferralStepCountsDaysWithTheTestOffset) {
    // The local day is 20000; with the offset the referral day is 20030, the day of ten pettings.
    env = {{"ZEPHLIN_REFERRAL_TEST_BASE", "http://127.0.0.1:9"}, {"ZEPHLIN_REFERRAL_TEST_DAY_OFFSET", "30"}};
    start();
    set([](Settings& s) {
        s.referralUseDays = {20010, 20020};
        s.referralPets = ReferralPets{20030, 10};
    });
    app.main_exists = true;
    state->referral_runtime.lock()->ready = true;
    clock.advance(1s);
    passes(1);
    const Settings after = state->shared_settings->snapshot();
    EXPECT_EQ(after.referralUseDays, (std::vector<int32_t>{20010, 20020, 20030}));
    EXPECT_EQ(after.referralNudgeLastDay, 20030);
}

TEST(Copper, HandOverAfterTwentyKeysOrThreeSeconds) {
    CopperPool pool;
    struct Step {
        uint64_t keys;
        uint64_t at_ms;
        uint64_t handed;
    };
    const Step steps[] = {
        {1, 1'000'000, 1},     // the first key after start always goes (last hand-over at 0)
        {19, 1'000'500, 0},    // nineteen within 3 s wait
        {1, 1'001'000, 20},    // the twentieth takes the whole pool
        {5, 1'002'000, 0},
        {1, 1'004'000, 6},     // 3 s after the last hand-over
        {1, 900'000, 0},       // a clock that went back counts as no time passed
    };
    for (const Step& s : steps) EXPECT_EQ(copper_add_keys(pool, s.keys, s.at_ms), s.handed) << s.at_ms;
}

TEST(Copper, PoolSaturates) {
    CopperPool pool;
    pool.pending_keys = UINT64_MAX - 1;
    pool.last_flush_ms = 10;
    EXPECT_EQ(copper_add_keys(pool, 5, 10), UINT64_MAX);
}

TEST_F(Loop, KeysAreHandedOverAsCopper) {
    for (int i = 0; i < 3; ++i) push_key(0x41, 38);
    passes(1);
    EXPECT_EQ(rewards.credited, std::vector<uint64_t>{3});
}

struct WithFolder {
    testing::TempFolder folder;
};

class Milestones : protected WithFolder, public LoopFixture {
protected:
    Milestones() : LoopFixture(default_settings(), folder.path()) {}
};

TEST_F(Milestones, The300thKeyEarnsTheFirstBoxAndNeverSavesOverNewerSettings) {
    set([](Settings& s) { s.password_privacy = false; s.mysteryBox.nextMilestone = 300; });
    (*state->activity_totals.lock())->all.keys = 299;
    state->next_box_at.store(300);
    Settings older = state->shared_settings->snapshot();
    start();
    push_key(0x41, 38);
    passes(1);

    Settings now = state->shared_settings->snapshot();
    EXPECT_EQ(now.mysteryBox.boxesEarned, 1u);
    EXPECT_EQ(now.mysteryBox.pendingBoxes, 1u);
    EXPECT_EQ(now.mysteryBox.nextMilestone, 1000u);
    EXPECT_EQ(state->next_box_at.load(), 1000u);
    EXPECT_EQ(rewards.box_totals, std::vector<uint64_t>{300});
    auto saved = load_settings(state->settings_path);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->mysteryBox.boxesEarned, 1u);

    // A copy taken before the milestone, saved afterwards, does not win.
    ASSERT_TRUE(save_settings(state->settings_path, older));
    EXPECT_EQ(load_settings(state->settings_path)->mysteryBox.boxesEarned, 1u);

    push_key(0x41, 38);
    passes(1);
    EXPECT_EQ(state->shared_settings->snapshot().mysteryBox.boxesEarned, 1u) << "at most one box per milestone";
}

}  // namespace
}  // namespace zephlin
