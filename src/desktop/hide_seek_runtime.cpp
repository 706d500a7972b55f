#include "desktop/hide_seek_runtime.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/pause_state.h"
#include "base/json.h"
#include "desktop/desktop_placement.h"
#include "desktop/fish_exchange.h"
#include "skins/skin_envelope.h"

namespace zephlin {

using namespace std::chrono_literals;
using platform::Point;
using platform::Rect;
using TimePoint = std::chrono::steady_clock::time_point;

std::chrono::seconds env_seconds(const net::EnvLookup& env, const char* name, std::chrono::seconds fallback) {
    auto text = env ? env(name) : std::nullopt;
    if (!text || text->empty()) return fallback;
    uint64_t value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return fallback;
        value = std::min<uint64_t>(value * 10 + uint64_t(c - '0'), 1'000'000);  // past the range either way
    }
    if (value < 1 || value > 86400) return fallback;
    return std::chrono::seconds(value);
}

HideSeekTimings HideSeekTimings::from_env(const net::EnvLookup& env) {
    return HideSeekTimings{
        .hide_after = env_seconds(env, "ZEPHLIN_HIDE_TEST_SECONDS", 3600s),
        .return_after = env_seconds(env, "ZEPHLIN_RETURN_TEST_SECONDS", 7200s),
        .tank_peek_idle = env_seconds(env, "ZEPHLIN_TANK_PEEK_IDLE_SECS", 900s),
    };
}

namespace {

bool inside(const Rect& r, Point p) { return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom; }

Point centre(const Rect& r) {
    return {int32_t((int64_t(r.left) + r.right) / 2), int32_t((int64_t(r.top) + r.bottom) / 2)};
}

int32_t saturate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The custom skin the cat wears, as JSON text, remembered for the stored list it came from:
// checking a skin's signature on every pass would cost more than the pass itself.
struct SkinCache {
    std::optional<std::string> active;
    std::vector<SkinEnvelope> stored;
    std::string json = "null";
    bool filled = false;
    const std::string& of(const Settings& s) {
        if (!filled || active != s.activeSkin || stored != s.customSkins) {
            active = s.activeSkin;
            stored = s.customSkins;
            json = skin_to_value(find_active_custom_skin(s)).dump();
            filled = true;
        }
        return json;
    }
};

thread_local SkinCache skin_cache;

}  // namespace

HideSeekRuntime::HideSeekRuntime(HideSeekLinks links) : links_(std::move(links)) {
    start_ = links_.clock.mono_now();
    previous_now_ = start_;
    tank_tick_ = start_;
    check_tick_ = start_;
    found_tick_ = start_;
    rescan_at_ = start_;
    last_post_ = start_;
    s_.hide_after = links_.timings.hide_after;
    s_.return_after = links_.timings.return_after;
    check_interval_ = s_.hide_after < 60s ? Duration(1s) : Duration(15s);
}

void HideSeekRuntime::run(Channel<HideSeekMessage>& channel) {
    std::optional<HideSeekMessage> message;
    while (!links_.state.shutting_down.load()) {
        const Duration wait = pass(message);
        if (links_.state.shutting_down.load()) break;
        message = wait > Duration::zero() ? channel.recv_for(wait) : channel.try_recv();
        if (!message && channel.closed()) break;
    }
}

std::optional<EndReason> HideSeekRuntime::end_hiding(EndReason reason) {
    if (!hiding() && !s_.peeking) return std::nullopt;
    s_.target.reset();
    s_.press.reset();
    s_.lift_until.reset();
    s_.away_time = Duration::zero();
    s_.peeking = false;
    s_.gesture = 0;
    return reason;
}

void HideSeekRuntime::stop_peek_if_needed(bool target_found, bool disabled, std::optional<EndReason>& ended) {
    if (!s_.peeking) return;
    if (disabled || (!target_found && s_.gesture != 3))
        if (auto r = end_hiding(EndReason::by_itself)) ended = r;
}

std::optional<Rect> HideSeekRuntime::peek_target(double scale) {
    std::optional<Fish> fish;
    {
        auto contact = links_.state.fish_contact.lock();
        if (*contact && (*contact)->cat_fish_enabled) fish = (*contact)->latest_fish;
    }
    if (!fish || !fish->attached || !fish->glass_rect) return std::nullopt;
    const auto now_ms = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     links_.clock.wall_now().time_since_epoch())
                                     .count());
    if (!fish_state_fresh(*fish, now_ms)) return std::nullopt;
    const PhysicalRect glass = *fish->glass_rect;
    if (glass.width == 0 || glass.height == 0) return std::nullopt;

    const int64_t px = std::min<int64_t>(int64_t(glass.x) + int64_t(glass.width) * 66 / 100,
                                         std::numeric_limits<int32_t>::max());
    const int32_t py = saturate(int64_t(glass.y) + int64_t(std::llround(glass.height * 0.034)));
    const Point peek{int32_t(std::max<int64_t>(px, std::numeric_limits<int32_t>::min())), py};
    const auto monitor = platform::monitor_at_point(links_.displays.monitors(), peek);
    if (!monitor) return std::nullopt;
    const Rect work = monitor->work;
    const double dpi = std::max<uint32_t>(monitor->dpi, 96);
    int64_t size = round_i32(std::max(scale, 0.75) * dpi * 150 / 96);
    size = std::min<int64_t>({size, work.width(), work.height()});
    if (size < 1) return std::nullopt;
    int64_t left = int64_t(peek.x) - size / 2;
    left = std::max<int64_t>(std::min<int64_t>(left, int64_t(work.right) - size), work.left);
    const int64_t top = int64_t(peek.y) - (139 * size + 108) / 216;
    const Rect rect{saturate(left), saturate(top), saturate(left + size), saturate(top + size)};
    if (s_.gesture != 3) {
        const int32_t inset = int32_t(size * 12 / 100);
        const Rect inner{rect.left + inset, rect.top + inset, std::max(rect.right - inset, rect.left + inset + 1),
                         std::max(rect.bottom - inset, rect.top + inset + 1)};
        if (links_.windows.covered_by_other_window(peek, inner)) return std::nullopt;
    }
    return rect;
}

void HideSeekRuntime::choose_hiding_place(TimePoint now) {
    const bool testing = s_.hide_after < 60s;
    auto home = links_.main_window_rect();
    if (!home) return;
    const Point cat = centre(*home);
    const auto monitor = platform::monitor_at_point(links_.displays.monitors(), cat);
    if (!monitor) return;
    auto scan = links_.shell.scan_desktop_icons();
    scan_.reset();
    if (!scan) {
        if (testing) links_.log("hide-test: desktop shell unavailable");
        return;
    }
    scan_ = std::move(*scan);
    const uint64_t r = links_.random64 ? links_.random64().value_or(0) : 0;

    const auto choose = [&](bool need_layout) -> const platform::DesktopIcon* {
        std::vector<const platform::DesktopIcon*> candidates, fresh;
        for (const auto& icon : scan_->icons) {
            if (icon.monitor_id != monitor->id) continue;
            if (need_layout && !prints_layout(*scan_, icon, cat)) continue;
            candidates.push_back(&icon);
            if (!last_target_path_ || icon.path != *last_target_path_) fresh.push_back(&icon);
        }
        const auto& pool = fresh.empty() ? candidates : fresh;
        if (pool.empty()) return nullptr;
        return pool[r % pool.size()];
    };
    const platform::DesktopIcon* chosen = choose(true);
    if (!chosen && testing) {
        chosen = choose(false);
        if (!chosen)
            links_.log(std::string("hide-test: no target (icons_visible=") + (scan_->icons_visible ? "true" : "false") +
                       ", targets=" + std::to_string(scan_->icons.size()) + ")");
    }
    if (!chosen) return;
    last_target_path_ = chosen->path;
    s_.target = *chosen;
    s_.armed = false;
    rescan_at_ = now + 2s;
    found_tick_ = now;
}

void HideSeekRuntime::follow_target(TimePoint now, std::optional<EndReason>& ended) {
    found_tick_ = now + 1s;
    bool test_folders = true;
    if (now >= rescan_at_) {
        rescan_at_ = now + 2s;
        auto scan = links_.shell.scan_desktop_icons();
        if (!scan) {
            scan_.reset();
            open_folder_.reset();
            test_folders = false;
        } else {
            scan_ = std::move(*scan);
            auto it = std::find_if(scan_->icons.begin(), scan_->icons.end(),
                                   [this](const platform::DesktopIcon& icon) { return icon.path == s_.target->path; });
            if (it == scan_->icons.end()) {
                // The folder was deleted, renamed or moved off the desktop: the cat comes home.
                ended = end_hiding(EndReason::by_itself);
                return;
            }
            s_.target = *it;  // it may have moved
        }
    }
    if (!test_folders) return;
    auto windows = links_.shell.folder_windows();
    if (!windows) {
        open_folder_.reset();
        return;
    }
    const auto foreground = links_.shell.foreground_window();
    std::optional<OpenFolder> first;
    open_folder_.reset();
    for (const auto& w : *windows) {
        if (std::find(w.paths.begin(), w.paths.end(), s_.target->path) == w.paths.end()) continue;
        if (!links_.shell.window_really_visible(w.top, w.view)) continue;
        if (foreground && *foreground == w.top) {
            open_folder_ = OpenFolder{w.top, w.view};
            return;
        }
        if (!first) first = OpenFolder{w.top, w.view};
    }
    open_folder_ = first;
}

std::optional<HideSeekRuntime::EventPoint> HideSeekRuntime::gesture_step(const std::optional<HideSeekMessage>& message,
                                                                         TimePoint now,
                                                                         std::optional<platform::VisibleView>& view,
                                                                         std::optional<EndReason>& ended) {
    bool shown = s_.peeking;
    if (hiding() && open_folder_) {
        view = links_.shell.window_really_visible(open_folder_->top, open_folder_->view);
        shown = view.has_value();
    }
    if (!shown && s_.gesture != 3) {
        s_.gesture = 0;
        s_.press.reset();
        s_.lift_until.reset();
    } else if (shown && s_.gesture == 0) {
        s_.gesture = 1;
    }
    using Kind = HideSeekMessage::Kind;
    if (message && message->kind == Kind::press && (s_.gesture == 1 || s_.gesture == 2) && !s_.press) {
        s_.press = HideSeekState::Press{message->x, message->y, message->scale, since_start(message->at)};
        if (s_.peeking) s_.gesture = 2;
    }
    if (!s_.press && s_.gesture != 2) return std::nullopt;

    EventPoint event;
    if (message && message->kind == Kind::press_end) {
        event = EventPoint{{message->x, message->y}, since_start(message->at), true};
    } else {
        auto cursor = cursor_position(links_.state, links_.system);
        if (!cursor) return std::nullopt;
        const uint64_t epoch = links_.state.pause_epoch.load();
        const bool held = epoch % 2 == 0 && links_.state.left_button_held.load() == epoch + 1;
        event = EventPoint{{cursor->x, cursor->y}, since_start(now), !held};
    }
    const Rect home = links_.main_window_rect().value_or(Rect{});

    if (!s_.press) {
        if (s_.lift_until && event.time >= *s_.lift_until) {
            s_.gesture = 1;
            s_.lift_until.reset();
        }
        return event;
    }
    const double distance = std::hypot(double(event.at.x) - s_.press->x, double(event.at.y) - s_.press->y);
    if (distance > 6 * s_.press->scale || (!s_.peeking && event.time - s_.press->at >= 250ms)) s_.gesture = 3;
    if (event.released) {
        s_.press.reset();
        if (s_.peeking) {
            if (s_.gesture == 3 && inside(home, event.at)) {
                ended = end_hiding(EndReason::carried_away);
            } else {
                s_.gesture = 1;
                s_.lift_until.reset();
            }
        } else if (s_.gesture == 3) {
            ended = end_hiding(inside(home, event.at) ? EndReason::dropped_home : EndReason::carried_away);
        } else {
            // A poke lifts the cat for a moment.
            s_.gesture = 2;
            s_.lift_until = event.time + 600ms;
        }
        if (ended == EndReason::carried_away && last_folder_) {
            OverlaySpec faded = *last_folder_;
            faded.script = std::string(kFadeFolderCatScript);
            fade_ = Fade{std::move(faded), now + 110ms};
        }
    }
    return event;
}

std::optional<OverlaySpec> HideSeekRuntime::folder_spec(const std::optional<EventPoint>& point,
                                                        const std::optional<Rect>& peek_rect,
                                                        const std::optional<platform::VisibleView>& view) {
    std::string_view pose;
    OverlaySpec spec;
    if (s_.gesture == 3 && (hiding() || s_.peeking)) {
        if (!point) return std::nullopt;
        const auto monitor = platform::monitor_at_point(links_.displays.monitors(), point->at);
        const int64_t d = monitor ? std::max<uint32_t>(monitor->dpi, 96) : 96;
        const int64_t size = 128 * d / 96;
        const int64_t left = point->at.x - 128 * d / 192;
        const int64_t top = point->at.y - size * 12 / 128;
        spec.rect = Rect{saturate(left), saturate(top), saturate(left + size), saturate(top + size)};
        spec.topmost = true;
        pose = "carry";
    } else if (s_.peeking && peek_rect) {
        spec.rect = *peek_rect;
        pose = "tank-peek";
        if (s_.gesture == 2) {
            const int32_t up = int32_t(int64_t(peek_rect->height()) * 8 / 100);
            spec.rect.top -= up;
            spec.rect.bottom -= up;
            pose = "lift";
        }
        spec.topmost = true;
    } else if (hiding() && view) {
        const Rect& r = view->rect;
        const int64_t dpi = view->dpi;
        const int64_t m = dpi * 8 / 96;
        const int64_t s = std::min({dpi * 128 / 96, int64_t(r.width()) - 2 * m, int64_t(r.height()) - 2 * m});
        if (s < dpi * 44 / 96) return std::nullopt;
        const int64_t lift = s_.gesture == 2 ? std::min(dpi * 16 / 96, int64_t(r.height()) - 2 * m - s) : 0;
        spec.rect = Rect{saturate(r.right - m - s), saturate(r.bottom - m - lift - s), saturate(r.right - m),
                         saturate(r.bottom - m - lift)};
        spec.anchor = open_folder_ ? open_folder_->top : 0;
        pose = s_.gesture == 2 ? "lift" : "sit";
    } else {
        return std::nullopt;
    }
    {
        auto settings = links_.state.shared_settings->read();
        spec.script = folder_cat_script(pose, settings->preset, skin_cache.of(*settings));
    }
    return spec;
}

Duration HideSeekRuntime::pass(const std::optional<HideSeekMessage>& message) {
    using Kind = HideSeekMessage::Kind;
    AppState& state = links_.state;
    // 1-2.
    if (state.shutting_down.load()) return Duration::zero();
    const TimePoint now = links_.clock.mono_now();
    const Duration gap = now - previous_now_;
    previous_now_ = now;

    // 3.
    bool cat_fish = false, hide_seek = false;
    double scale = 1.0;
    {
        auto settings = state.shared_settings->read();
        cat_fish = settings->catFishEnabled;
        hide_seek = settings->hideSeek;
        scale = cat_window_size(*settings).scale;
    }

    // 4. Schedule.
    bool tank_due = false, check_due = false;
    if (!hiding() && !s_.peeking && cat_fish && now >= tank_tick_) {
        tank_tick_ = now + 1s;
        tank_due = true;
    }
    if (!hiding() && !s_.peeking && now >= check_tick_) {
        check_tick_ = now + check_interval_;
        check_due = true;
    }
    // While the cat cannot be seen, the idle time only arms the hide check: once it is armed,
    // the answer changes nothing and the window system is not asked.
    const bool hidden = cat_hidden(state);
    const bool idle_matters = !hidden || (check_due && !s_.armed);
    std::optional<Duration> idle;
    if ((hiding() || s_.peeking || tank_due || check_due) && idle_matters)
        if (auto ms = idle_seconds(state, links_.system)) idle = *ms;
    if (peek_end_ && idle) idle = std::min(*idle, Duration(now - *peek_end_));

    // 5-6.
    const bool pause_message = message && message->kind == Kind::pause_changed;
    std::optional<EndReason> ended;
    if (pause_message) ended = end_hiding(EndReason::by_itself);

    // 7-9. The fish tank.
    const bool was_peeking = s_.peeking;
    std::optional<Rect> peek;
    if (!pause_message && cat_fish && !hidden && (tank_due || s_.peeking)) peek = peek_target(scale);
    stop_peek_if_needed(peek.has_value(), !cat_fish || hidden, ended);
    if (!ended && !pause_message && peek && !hidden && !hiding() && !s_.peeking && idle &&
        *idle >= links_.timings.tank_peek_idle && !state.placement_guard.lock()->active) {
        s_.peeking = true;
        if (s_.gesture == 0) s_.gesture = 1;
    }

    // 10. The hide check.
    if (check_due && !peek && !hiding() && !s_.peeking && !ended && !pause_message) {
        if (idle && *idle < s_.hide_after) s_.armed = true;
        if (hide_seek && !hidden && s_.armed && idle && *idle >= s_.hide_after) choose_hiding_place(now);
    }

    // 11. While hiding.
    if (hiding()) {
        if (!hide_seek) {
            ended = end_hiding(EndReason::by_itself);
        } else if (hidden) {
            s_.gesture = 0;
            s_.press.reset();
            s_.lift_until.reset();
            open_folder_.reset();
        } else {
            // Only time the user is active counts: a pass longer than 2 s (sleep, a stalled
            // system) counts nothing, and an idle user keeps the cat hidden.
            if (gap <= 2s && idle && *idle <= gap + Duration(1s))
                s_.away_time += std::min(std::max(gap + Duration(1s) - *idle, Duration::zero()), gap);
            if (s_.away_time >= s_.return_after) ended = end_hiding(EndReason::by_itself);
        }
        if (hiding() && !hidden && now >= found_tick_) follow_target(now, ended);
    }

    // 12. Gestures.
    std::optional<EventPoint> event;
    std::optional<platform::VisibleView> view;
    if (!hidden && (hiding() || s_.peeking)) event = gesture_step(message, now, view, ended);

    // 13-14.
    stop_peek_if_needed(peek.has_value() || s_.gesture == 3, !cat_fish || hidden, ended);
    if (was_peeking && !s_.peeking) {
        tank_tick_ = now + 1s;
        check_tick_ = now + check_interval_;
        peek_end_ = now;
    }

    // 15-16.
    state.tank_peeking.store(s_.peeking);
    const bool away = hiding() || s_.peeking;
    const bool away_changed = state.hiding_away.exchange(away) != away;
    if (away_changed) {
        if (links_.refresh_music_beat) links_.refresh_music_beat();
        if (links_.notify_cat_fish) links_.notify_cat_fish();
    }
    if (!away) {
        scan_.reset();
        open_folder_.reset();
    }

    // 17. What the overlays show.
    std::optional<OverlaySpec> prints, folder;
    if (!hidden && away) {
        if (hiding() && scan_)
            if (auto home = links_.main_window_rect()) prints = prints_layout(*scan_, *s_.target, centre(*home));
        folder = folder_spec(event, s_.peeking ? peek : std::nullopt, view);
    }
    if (fade_ && !hidden && now < fade_->deadline) {
        folder = fade_->spec;
    } else {
        fade_.reset();
    }

    // 18. Post.
    const bool ready = message && message->kind == Kind::overlay_ready;
    bool send = false;
    if (away_changed || ready) {
        in_flight_->store(true);
        send = true;
    } else if (prints != last_prints_ || folder != last_folder_ || ((prints || folder) && now - last_post_ >= 1s)) {
        send = !in_flight_->exchange(true);
    }
    if (send) {
        const auto script_changed = [](const std::optional<OverlaySpec>& a, const std::optional<OverlaySpec>& b) {
            return a.has_value() != b.has_value() || (a && a->script != b->script);
        };
        HideSeekUpdate update{
            .prints = prints,
            .folder = folder,
            .away = away,
            .prints_script_needed = ready || script_changed(prints, last_prints_),
            .folder_script_needed = ready || script_changed(folder, last_folder_),
            .reason = ended,
            .away_changed = away_changed,
        };
        last_prints_ = prints;
        last_folder_ = folder;
        last_post_ = now;
        if (!links_.post(std::move(update), in_flight_)) in_flight_->store(false);
    }

    // 19. How long to wait.
    if (fade_ || s_.press || s_.gesture == 3) return 16ms;
    if (open_folder_) return 65ms;
    if (away) return s_.peeking ? Duration(350ms) : Duration(1s);
    TimePoint next = check_tick_;
    if (cat_fish) next = std::min(next, tank_tick_);
    return std::max(Duration::zero(), Duration(next - now));
}

}  // namespace zephlin
