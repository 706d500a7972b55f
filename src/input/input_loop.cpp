#include "input/input_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "app/exit_sequence.h"
#include "app/pause_state.h"
#include "app/settings_store.h"
#include "app/texts.h"
#include "base/json.h"
#include "base/log.h"
#include "base/panic.h"
#include "desktop/desktop_placement.h"
#include "input/key_names.h"
#include "input/screen_guard.h"
#include "obs/obs_app.h"
#include "rewards/activity.h"
#include "rewards/referral.h"

namespace zephlin {

namespace {

std::string number_json(double value) { return Json(value).dump(); }

std::string drag_script(bool on) { return std::string("window.__zephlinDragging = ") + (on ? "true" : "false") + ";"; }

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

std::string cursor_payload_json(double x, double y, double nx, double ny) {
    return "{\"x\":" + number_json(x) + ",\"y\":" + number_json(y) + ",\"nx\":" + number_json(nx) +
           ",\"ny\":" + number_json(ny) + "}";
}

CatMainLoop::CatMainLoop(InputLoopDeps deps)
    : d_(std::move(deps)),
      rewards_(d_.rewards ? *d_.rewards : rewards_handover()),
      copper_(d_.copper ? *d_.copper : copper_pool()) {
    if (!d_.wait) {
        auto channel = d_.channel;
        d_.wait = [channel](std::chrono::milliseconds timeout) { return channel->recv_for(timeout); };
    }
    if (!d_.save_settings)
        d_.save_settings = [path = d_.state.settings_path](const Settings& s) { return save_settings(path, s).has_value(); };
    if (!d_.now_millis) d_.now_millis = [] { return zephlin::now_millis(); };
    if (!d_.today) d_.today = [] { return local_day_number(); };
    if (!d_.start_thread) d_.start_thread = [](std::function<void()> work) {
            if (!start_detached_thread(std::move(work))) panic("failed to spawn thread");
        };
    if (d_.window) {
        if (auto handle = d_.window->native_handle(); handle && *handle != 0) native_handle_ = *handle;
    }
    if (d_.wake) d_.wake->set_loop([channel = d_.channel] { channel->wake(); });
    if (d_.input) d_.input->on_key_look([channel = d_.channel] { channel->wake(); });
    reminder_override_ = reminder_test_minutes(d_.env(std::string(kReminderTestVariable).c_str()));
    referral_limits_ = referral_limits(d_.env);
    reset(d_.clock.mono_now(), d_.state.pause_epoch.load());
}

void CatMainLoop::reset(MonoTime now, uint64_t generation) {
    seen_ = generation;
    next_tick_ = now;
    last_tick_ = now;
    pass_counter_ = 0;
    cursor_still_ = false;
    active_until_ = now;
    previous_focus_ = {};
    debounce_ = {};
    query_ = {};
    query_.backoff_until = now;
    query_.recheck_at = now;
    press_at_.reset();
    unread_span_.reset();
    reminder_ = {};
    dragging_ = false;
    last_cursor_.reset();
    metre_sample_.reset();
    last_event_ = {};
}

void CatMainLoop::run() {
    while (pass()) {
    }
    if (d_.input) d_.input->on_key_look({});
    if (d_.wake) {
        d_.wake->set_loop({});
        d_.wake->cancel_motion();
    }
}

bool CatMainLoop::pass() {
    AppState& state = d_.state;
    // 1.
    if (state.shutting_down.load()) return false;
    MonoTime now = d_.clock.mono_now();
    // 2. A new pause generation: nothing of the old one is kept.
    uint64_t epoch = state.pause_epoch.load();
    if (epoch != seen_) {
        if (dragging_) d_.window->evaluate(drag_script(false));
        {
            std::lock_guard transition(state.transition_lock);
            if (state.pause_epoch.load() == epoch)
                set_obs_input_gate(state, state.privacy_active.load(), (epoch & 1) != 0);
        }
        pending_.clear();  // keys held back for the guard belong to the old generation
        reset(now, epoch);
    }
    // 3.
    if (seen_ & 1) {
        // Woken by the next change of generation or shutdown; what arrives meanwhile belongs
        // to an older generation and would be dropped anyway.
        if (d_.wake) (void)d_.wait(kPausedWait);
        else d_.clock.sleep_for(kPausedSleep);
        return true;
    }
    // 4.
    if (now >= next_tick_) {
        once_per_second(now);
        next_tick_ = now + std::chrono::seconds(1);
        last_tick_ = now;
    }
    // 5.
    const bool hidden = cat_hidden(state);
    const bool privacy = state.shared_settings->read()->password_privacy;
    // 6.
    for (std::size_t i = 0; i < kMaxDrainPerPass; ++i) {
        auto message = d_.channel->try_recv();
        if (!message) break;
        if (message->generation == seen_) pending_.push_back(message->event);
    }
    // 7.
    const bool cursor_pass = (pass_counter_ & 1) != 0;
    platform::Focus focus;
    // With a press to settle: the latest press after which the watcher has read the focus, and
    // the focus it found.
    std::optional<MonoTime> read_after_press;
    platform::Focus focus_after_press;
    MonoTime press_unread{};  // the latest press the watcher gave up reading
    // The watcher's last look at the focus for keys.
    std::optional<platform::KeyCheck> key_look;
    std::optional<platform::Point> cursor;
    bool drag = false;
    {
        std::lock_guard transition(state.transition_lock);
        if ((state.pause_epoch.load() & 1) || state.shutting_down.load()) return true;
        if (privacy && d_.input) {
            bool presses = press_at_ || std::ranges::any_of(pending_, [](const InputEvent& e) {
                               return e.kind == InputEvent::Kind::mouse;
                           });
            bool looked_for = std::ranges::any_of(pending_, [](const InputEvent& e) { return e.ticket != 0; });
            // Read before the focus: news that comes in between then holds keys one pass
            // longer, rather than ending the wait for a focus this pass has not seen.
            if (presses || looked_for)
                if (auto snapshot = d_.input->password_snapshot()) {
                    read_after_press = snapshot->read_after_press;
                    focus_after_press = snapshot->focus_after_press;
                    press_unread = snapshot->press_unread;
                    key_look = snapshot->key_check;
                }
            focus = d_.input->foreground_focus();
        }
        if (cursor_pass) {
            cursor = d_.displays.cursor_position();
            drag = (seen_ & 1) == 0 && state.left_button_held.load() == seen_ + 1 && native_handle_ &&
                   d_.window->move_dragging();
        }
    }
    // 8.
    MonoTime now2 = d_.clock.mono_now();
    bool focus_changed = focus != previous_focus_;
    if (!pending_.empty() || focus_changed) active_until_ = now + kActiveFor;
    if (focus_changed) {
        debounce_.undecided_streak = 0;
        query_.backoff_until = now;
    }
    if (press_at_) {
        if (!read_after_press || *read_after_press >= *press_at_) {
            // The focus after it is read (or no watcher runs any more). A key typed after the
            // press went where the press put the focus, even when the news of that came after
            // the key was stamped, as long as that focus has not moved on since. The keys it
            // held count as typed now: their wait is over, and the reading is fresh.
            const bool found = read_after_press == press_at_ && focus_after_press == focus;
            for (InputEvent& e : pending_) {
                if (e.kind != InputEvent::Kind::key || e.time < presses_since_) continue;
                if (found && e.time >= *press_at_ && e.focus.foreground == focus.foreground) e.focus = focus;
                e.time = std::max(e.time, now2 - kKeyMaxAge / 2);
            }
            press_at_.reset();
        } else if (press_unread >= *press_at_ || now2 >= *press_at_ + kPressUnreadFor) {
            // Nobody read where the presses put the focus: what was typed since may have gone
            // into a password field, so it is neither shown nor counted.
            unread_span_ = {presses_since_, std::min(now2, *press_at_ + kPressUnreadFor)};
            press_at_.reset();
        }
    }
    if (unread_span_)
        std::erase_if(pending_, [this](const InputEvent& e) {
            return e.kind == InputEvent::Kind::key && e.time >= unread_span_->first && e.time < unread_span_->second;
        });
    // Keys wait for a look at the focus taken after they came (see key_look_verdict). They go
    // out in the order they were typed: a key that waits for a later look holds back the keys
    // after it, which that look judges as well.
    bool earlier_waits = false;
    std::erase_if(pending_, [&](InputEvent& e) {
        if (e.kind != InputEvent::Kind::key || e.ticket == 0) return false;
        if (!privacy || !d_.input) {
            e.ticket = 0;
            return false;
        }
        KeyLook verdict = key_look_verdict(e.ticket, e.time, e.focus, key_look, focus, now2);
        if (verdict == KeyLook::release && earlier_waits) verdict = KeyLook::wait;
        earlier_waits = earlier_waits || verdict == KeyLook::wait || verdict == KeyLook::look_again;
        switch (verdict) {
            case KeyLook::release:
                // The look tells where the key went, and is newer than the key: it goes by the
                // guard's decision for this focus, as one typed now.
                e.ticket = 0;
                e.focus = focus;
                e.time = std::max(e.time, now2 - kKeyMaxAge / 2);
                return false;
            case KeyLook::wait: return false;
            case KeyLook::look_again:
                e.ticket = d_.input->note_key(false);
                return false;
            case KeyLook::drop: return true;
        }
        return true;
    });
    // 9.
    bool keys_pending = false;
    for (const InputEvent& e : pending_) keys_pending = keys_pending || e.kind == InputEvent::Kind::key;
    auto allowed = decide_privacy(privacy, now, focus, keys_pending);
    if (!allowed) return true;
    // 10.
    uint64_t keys = 0;
    std::vector<InputEvent> events;
    events.swap(pending_);
    // The guard has not decided yet (no password field seen; the answer for this focus is not
    // in, or only one undecided reading is): keys typed into this focus wait for the next
    // pass while they are fresh, rather than being lost.
    // Likewise keys typed after a mouse press, until the watcher has read where the press put
    // the focus (into a password field, say): until then its answer may be for the focus the
    // press left.
    const bool hold_keys = privacy && !*allowed && !state.privacy_active.load();
    // A press may be stamped before keys that came in one burst with it: those wait for it too.
    for (const InputEvent& e : events) {
        if (e.kind != InputEvent::Kind::mouse || !read_after_press || *read_after_press >= e.time) continue;
        if (!press_at_) presses_since_ = e.time;
        press_at_ = std::max(press_at_.value_or(e.time), e.time);
    }
    for (const InputEvent& e : events) {
        bool go;
        if (e.kind == InputEvent::Kind::key) {
            if (e.ticket != 0) {
                pending_.push_back(e);  // its look has not ended yet
                continue;
            }
            if (press_at_ && e.time >= presses_since_) {
                // Whatever focus it was stamped with: the reading of the press tells where it went.
                pending_.push_back(e);
                continue;
            }
            if (hold_keys) {
                if (e.focus == focus && now2 - e.time <= kKeyMaxAge) pending_.push_back(e);
                continue;
            }
            go = handle_key(e, *allowed, privacy, focus, now2, hidden, keys);
        } else {
            go = handle_click(e, hidden);
        }
        if (!go) break;
    }
    // 11.
    double metres = 0;
    if (cursor_pass) {
        auto measured = cursor_work(cursor, drag, hidden, now);
        if (!measured) return true;
        metres = *measured;
    }
    // 12.
    if ((keys != 0 || metres != 0) && !count(keys, metres)) return true;
    // 13.
    auto timeout = hidden ? kWaitHidden : (now < active_until_ || dragging_) ? kWaitActive : kWaitIdle;
    // A hidden cat's still cursor: nothing is emitted and no metres are counted until it moves,
    // so the loop sleeps until the raw input thread reports motion, a message or a change
    // comes, or the next tick or privacy recheck is due. Then it starts with a cursor pass.
    const bool quiet = hidden && cursor_pass && cursor_still_ && d_.wake && d_.wake->motion_watch() &&
                       pending_.empty() && !dragging_ && state.left_button_held.load() == 0;
    if (quiet) {
        MonoTime until = next_tick_;
        if (privacy) until = std::min(until, query_.recheck_at);
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - d_.clock.mono_now());
        timeout = std::clamp(left, kWaitHidden, std::chrono::milliseconds(1000));
        d_.wake->want_motion();
    } else if (d_.wake) {
        d_.wake->cancel_motion();
    }
    // Keys held for a press are looked at again when their wait ends.
    if (press_at_ && !pending_.empty()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*press_at_ + kPressUnreadFor - d_.clock.mono_now());
        timeout = std::clamp(left, std::chrono::milliseconds(1), timeout);
    }
    if (auto message = d_.wait(timeout); message && message->generation == seen_) pending_.push_back(message->event);
    if (quiet) ++pass_counter_;
    ++pass_counter_;
    previous_focus_ = focus;
    return true;
}

void CatMainLoop::once_per_second(MonoTime now) {
    AppState& state = d_.state;
    bool hide_fullscreen;
    uint32_t minutes;
    {
        auto settings = state.shared_settings->read();
        hide_fullscreen = settings->hideFullscreen;
        minutes = settings->reminderMinutes;
    }
    // Full screen.
    bool covered = false;
    if (native_handle_) covered = foreground_covers_monitor(d_.input, *native_handle_, d_.displays);
    bool hide = covered && hide_fullscreen;
    if (state.fullscreen_hidden.exchange(hide) != hide && d_.post_fullscreen_change) d_.post_fullscreen_change();

    // Break reminder.
    ReminderTick tick;
    tick.minutes = minutes;
    tick.test_minutes = reminder_override_;
    tick.hiding_away = state.hiding_away.load();
    {
        std::lock_guard transition(state.transition_lock);
        tick.paused = (state.pause_epoch.load() & 1) || state.shutting_down.load();
        // One X round trip, so only when the reminder will look at the answer.
        if (break_reminder_reads_idle(tick) && d_.input) tick.idle = d_.input->idle_time();
    }
    tick.gap = now - last_tick_;
    tick.hidden = cat_hidden(state);
    tick.fullscreen_hidden = state.fullscreen_hidden.load();
    if (break_reminder_tick(reminder_, tick))
        (void)d_.app.emit("break-reminder", Json(std::string(ui_texts().break_message)).dump());

    // Referral bubbles, on the referral day (the local day plus the test offset).
    if ((state.pause_epoch.load() & 1) == 0 && d_.app.main_window_exists())
        referral_step(d_.app, state, ReferralTick{referral_today(d_.env, d_.today()), now, covered, referral_limits_},
                      d_.save_settings);
}

void CatMainLoop::apply_privacy_change(bool privacy_on) {
    d_.app.refresh_music_beat_state();
    (void)d_.app.emit("privacy-guard", privacy_on ? "true" : "false");
}

std::optional<bool> CatMainLoop::decide_privacy(bool enabled, MonoTime now, const platform::Focus& focus,
                                                bool keys_pending) {
    AppState& state = d_.state;
    const bool fresh = focus == query_.backoff_focus && now < query_.backoff_until;
    if (!enabled) {
        if (!state.privacy_active.load()) return true;
    } else {
        bool query = focus.foreground != previous_focus_.foreground || (keys_pending && !fresh) ||
                     focus.control != previous_focus_.control || now >= query_.recheck_at;
        if (!query) {
            if (!keys_pending) return debounce_.keys_allowed;
            // The check is backing off: its last real reading for this focus stands in.
            PrivacyStep step = step_privacy_guard(debounce_, d_.clock.mono_now(), true, synthesised_reading(query_, focus));
            if (state.privacy_active.exchange(step.privacy_on) != step.privacy_on) {
                std::lock_guard transition(state.transition_lock);
                if (state.pause_epoch.load() == seen_) {
                    set_obs_input_gate(state, step.privacy_on, false);
                    apply_privacy_change(step.privacy_on);
                }
            }
            return step.keys_allowed;
        }
    }
    // 3. The reading.
    uint8_t reading = kUndecided;
    if (enabled && focus.foreground != 0)
        reading = fresh ? synthesised_reading(query_, focus) : query_password_field(query_, d_.input, focus, d_.clock.mono_now());
    // 4. The focus again, to catch a change in between.
    platform::Focus reread;
    {
        std::lock_guard transition(state.transition_lock);
        if ((state.pause_epoch.load() & 1) || state.shutting_down.load()) return std::nullopt;
        if (enabled && d_.input) reread = d_.input->foreground_focus();
    }
    if (state.pause_epoch.load() != seen_) return std::nullopt;
    // 5. A "not a password field" that may belong to another focus decides nothing.
    if (reading == kNotPassword && (reread != focus || (keys_pending && focus != previous_focus_))) reading = kUndecided;
    // 6.
    PrivacyStep step = step_privacy_guard(debounce_, d_.clock.mono_now(), enabled, reading);
    // 7.
    {
        std::lock_guard transition(state.transition_lock);
        if (state.pause_epoch.load() != seen_) return std::nullopt;
        set_obs_input_gate(state, step.privacy_on, false);
        if (state.privacy_active.exchange(step.privacy_on) != step.privacy_on) apply_privacy_change(step.privacy_on);
    }
    query_.recheck_at = now + ((step.privacy_on || now < active_until_) ? std::chrono::milliseconds(300)
                                                                        : std::chrono::milliseconds(1000));
    return step.keys_allowed;
}

double CatMainLoop::size_scale() { return cat_window_size(*d_.state.shared_settings->read()).scale; }

double CatMainLoop::display_scale() {
    auto scale = d_.window->scale_factor();
    return scale && std::isfinite(*scale) && *scale > 0 ? *scale : 1.0;
}

bool CatMainLoop::handle_click(const InputEvent& event, bool hidden) {
    AppState& state = d_.state;
    std::string payload = "null";
    if (event.button == 1 && !hidden) {
        bool through;
        double scale;
        {
            auto settings = state.shared_settings->read();
            through = settings->clickThrough;
            scale = cat_window_size(*settings).scale;
        }
        auto position = d_.window->outer_position();
        if (through && event.point_ok && position) {
            double factor = display_scale() * scale;
            double x = (double(event.point.x) - position->x) / factor;
            double y = (double(event.point.y) - position->y) / factor;
            payload = "{\"through\":true,\"x\":" + number_json(x) + ",\"y\":" + number_json(y) + "}";
        }
    }
    std::lock_guard transition(state.transition_lock);
    if (state.pause_epoch.load() != seen_ || state.shutting_down.load()) return false;
    queue_obs_event(state, "click", "null");
    if (!hidden) (void)d_.app.emit("click", payload);
    return true;
}

bool CatMainLoop::handle_key(const InputEvent& event, bool keys_allowed, bool privacy, const platform::Focus& focus,
                             MonoTime now2, bool hidden, uint64_t& counted) {
    AppState& state = d_.state;
    if (!keys_allowed) return true;
    if (privacy && (event.focus != focus || now2 - event.time > kKeyMaxAge)) return true;
    std::lock_guard transition(state.transition_lock);
    if (state.pause_epoch.load() != seen_ || state.shutting_down.load()) return false;
    if (privacy) {
        platform::Focus again = d_.input ? d_.input->foreground_focus() : platform::Focus{};
        if (again != focus) return true;
    } else if (state.shared_settings->read()->password_privacy) {
        return false;
    }
    if (auto name = key_event_name(event.vk, event.keycode, event.layout, d_.input)) {
        std::string json = Json(*name).dump();
        queue_obs_event(state, "key", json);
        if (!hidden) (void)d_.app.emit("key", json);
    }
    ++counted;
    return true;
}

std::optional<double> CatMainLoop::cursor_work(const std::optional<platform::Point>& cursor, bool drag, bool hidden,
                                               MonoTime now) {
    AppState& state = d_.state;
    if (drag != dragging_) {
        d_.window->evaluate(drag_script(drag));
        dragging_ = drag;
    }
    cursor_still_ = false;
    if (!cursor) {
        metre_sample_.reset();
        last_cursor_.reset();
        return 0.0;
    }
    bool moved = !(last_cursor_ && *last_cursor_ == *cursor);
    double metres = moved || !metre_sample_ ? measure(*cursor, now) : 0.0;
    if (!moved) {
        cursor_still_ = true;
        if (hidden) last_event_.valid = false;
        else if (!last_event_.valid) emit_cursor(*cursor);
        return metres;
    }
    last_cursor_ = *cursor;
    {
        std::lock_guard transition(state.transition_lock);
        if (state.pause_epoch.load() != seen_) return std::nullopt;
        auto list = list_displays(d_.displays);
        platform::Rect m = work_area_at_point(list, cursor->x, cursor->y).monitor;
        double w = m.width() < 2 ? 1 : m.width();
        double h = m.height() < 2 ? 1 : m.height();
        double nx = (double(cursor->x) - m.left) / w - 0.5;
        double ny = (double(cursor->y) - m.top) / h - 0.5;
        std::string point = "[";
        point += number_json(nx);
        point += ',';
        point += number_json(ny);
        point += ']';
        queue_obs_event(state, "cursor", point);
    }
    if (hidden) last_event_.valid = false;
    else emit_cursor(*cursor);
    return metres;
}

void CatMainLoop::emit_cursor(const platform::Point& cursor) {
    AppState& state = d_.state;
    auto position = d_.window->outer_position();
    if (!position) return;
    double display = display_scale();
    double size = size_scale();
    if (last_event_.valid && last_event_.cursor == cursor && last_event_.position == *position &&
        last_event_.size_scale == size && last_event_.display_scale == display)
        return;
    auto list = list_displays(d_.displays);
    platform::Rect m = work_area_at_point(list, cursor.x, cursor.y).monitor;
    double w = m.width() < 2 ? 1 : m.width();
    double h = m.height() < 2 ? 1 : m.height();
    std::string payload = cursor_payload_json((double(cursor.x) - position->x) / display / size,
                                              (double(cursor.y) - position->y) / display / size,
                                              (double(cursor.x) - m.left) / w - 0.5, (double(cursor.y) - m.top) / h - 0.5);
    {
        std::lock_guard transition(state.transition_lock);
        if (state.pause_epoch.load() == seen_) (void)d_.app.emit("cursor", payload);
    }
    last_event_ = {true, cursor, *position, size, display};
}

double CatMainLoop::measure(const platform::Point& cursor, MonoTime now) {
    const platform::Monitor* monitor = nullptr;
    auto monitors = d_.displays.monitors();
    for (const auto& m : monitors) {
        const auto& r = m.monitor;
        if (cursor.x >= r.left && cursor.x < r.right && cursor.y >= r.top && cursor.y < r.bottom) {
            monitor = &m;
            break;
        }
    }
    if (!monitor || monitor->monitor.width() <= 0 || monitor->monitor.height() <= 0) {
        metre_sample_.reset();
        return 0.0;
    }
    double dpi = monitor->dpi > 0 ? double(monitor->dpi) : 96.0 * display_scale();
    double metres = 0.0;
    if (metre_sample_ && metre_sample_->monitor == monitor->id && now - metre_sample_->time <= kMetreSampleMaxAge) {
        double dx = double(cursor.x) - metre_sample_->point.x;
        double dy = double(cursor.y) - metre_sample_->point.y;
        if (std::fabs(dx) < monitor->monitor.width() && std::fabs(dy) < monitor->monitor.height())
            metres = std::hypot(dx / dpi, dy / dpi) * 0.0254;
    }
    metre_sample_ = MetreSample{now, cursor, monitor->id};
    return metres;
}

bool CatMainLoop::count(uint64_t keys, double metres) {
    AppState& state = d_.state;
    uint64_t total = 0;
    {
        std::lock_guard transition(state.transition_lock);
        if (state.pause_epoch.load() != seen_) return false;
        auto settings = state.shared_settings->read();
        if (state.shutting_down.load()) return true;
        bool joined = settings->leaderboardName && settings->leaderboardConsentBase;
        auto totals = state.activity_totals.lock();
        if (!*totals) return true;
        record_activity(**totals, d_.today(), keys, metres, joined);
        total = (*totals)->all.keys;
    }
    if (keys == 0) return true;
    if (uint64_t take = copper_add_keys(copper_, keys, d_.now_millis()); take > 0 && rewards_.credits_copper()) {
        bool bonus = rewards_.fish_heartbeat_alive();
        RewardsHandover* rewards = &rewards_;
        d_.start_thread([rewards, take, bonus] { rewards->credit_copper(take, bonus); });
    }
    if (total >= state.next_box_at.load()) milestone(total);
    return true;
}

void CatMainLoop::milestone(uint64_t total) {
    AppState& state = d_.state;
    Settings copy;
    MysteryBoxState box;
    {
        // The write lock gives the copy a new revision, so the save below can
        // never put it over newer settings already on disk.
        auto settings = state.shared_settings->write();
        MysteryBoxState& mb = settings->mysteryBox;
        uint64_t next = mb.nextMilestone;
        if (next == 0) {
            next = box_milestone(mb.boxesEarned);
            mb.nextMilestone = next;
        }
        if (total < next) {
            state.next_box_at.store(next);
            return;
        }
        if (mb.boxesEarned < UINT32_MAX) ++mb.boxesEarned;
        uint32_t pending = mb.pendingBoxes < UINT32_MAX ? mb.pendingBoxes + 1 : UINT32_MAX;
        mb.pendingBoxes = std::min(pending, kMaxPendingBoxes);
        next = std::max(box_milestone(mb.boxesEarned), saturating_add(total, mb.boxesEarned == 1 ? 700 : 2500));
        mb.nextMilestone = next;
        state.next_box_at.store(next);
        copy = clone_settings(*settings);
        box = mb;
    }
    rewards_.mystery_box_updated(box, total);
    d_.start_thread([path = state.settings_path, copy = std::move(copy)]() mutable {
        save_settings_once(path, std::move(copy));
    });
}

void run_cat_main_loop(InputLoopDeps deps) {
    if (!deps.window) return;
    CatMainLoop loop(std::move(deps));
    loop.run();
}

}  // namespace zephlin
