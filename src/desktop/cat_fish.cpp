#include "desktop/cat_fish.h"

#include <cmath>
#include <limits>

#include "app/pause_state.h"
#include "base/panic.h"

namespace zephlin {

namespace {

using namespace std::chrono_literals;

constexpr auto kReadEvery = 500ms;
constexpr auto kMinWriteGap = 60ms;
constexpr auto kRewriteEvery = 1s;

uint64_t wall_ms(Clock& clock) {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall_now().time_since_epoch()).count());
}

FishContact& contact_of(Guarded<std::shared_ptr<FishContact>>::Access& access) {
    if (!*access) panic("fish contact state missing");
    return **access;
}

}  // namespace

std::string cat_fish_feed(const Fish& fish, const PhysicalPoint& origin, bool nearby) {
    return RecordWriter()
        .add_raw("fish", write_fish(fish))
        .add_raw("origin", RecordWriter().add("x", origin.x).add("y", origin.y).finish())
        .add("nearby", nearby)
        .finish();
}

CatFishLoop::CatFishLoop(CatFishLinks links) : links_(std::move(links)), read_deadline_(links_.clock.mono_now()) {}

void CatFishLoop::run(const std::atomic<bool>* stop) {
    AppState& state = links_.state;
    for (;;) {
        auto access = state.fish_contact.lock();
        FishContact& contact = contact_of(access);
        if (stop && stop->load()) return;
        if (!contact.cat_fish_enabled) {
            access.lock().unlock();
            went_off();
            access.lock().lock();
            state.fish_wake.wait(access.lock(), [&] { return contact.cat_fish_enabled || (stop && stop->load()); });
            access.lock().unlock();
            came_on();
            continue;
        }
        const auto now = links_.clock.mono_now();
        if (contact.wake_pending || now >= read_deadline_) {
            contact.wake_pending = false;
            access.lock().unlock();
            pass();
            continue;
        }
        state.fish_wake.wait_for(access.lock(), read_deadline_ - now);
    }
}

void CatFishLoop::went_off() {
    read_deadline_ = links_.clock.mono_now();
    links_.windows.stop_geometry_watch();  // asked again only once contact is back
    if (last_feed_) links_.emit("null");
    last_feed_.reset();
}

void CatFishLoop::came_on() {
    current_fish_.reset();
    last_written_.reset();
    last_feed_.reset();
}

void CatFishLoop::pass() {
    AppState& state = links_.state;
    const auto mono = links_.clock.mono_now();
    const uint64_t now_ms = wall_ms(links_.clock);

    if (mono >= read_deadline_) {
        if (auto fish = read_fish_state(links_.sync_dir / kFishGlassFile)) {
            {
                auto access = state.fish_contact.lock();
                FishContact& contact = contact_of(access);
                contact.latest_fish = fish;
                if (fish_state_fresh(*fish, now_ms)) update_contact_bout(contact, *fish);
            }
            current_fish_ = std::move(fish);
        }
        read_deadline_ = mono + kReadEvery;
    }

    const bool peeking = state.tank_peeking.load();
    auto geometry = links_.geometry();
    if (!geometry) {
        emit_if_changed(std::nullopt);
        return;
    }

    bool visible = false;
    if (!cat_hidden(state)) visible = geometry->visible && (!state.hiding_away.load() || peeking);

    PhysicalRect rect = geometry->rect;
    {
        auto placement = state.placement_guard.lock();
        if (placement->active) rect = placement->saved;
    }

    Written now_state{rect, geometry->scale, visible, peeking, mono};
    const bool due = !last_written_ || mono - last_written_->at >= kRewriteEvery ||
                     (!last_written_->same_state(now_state) && mono - last_written_->at >= kMinWriteGap);
    if (due) {
        CatWindowState record{now_ms, links_.pid, rect, geometry->scale, visible, peeking};
        if (write_shared_file(links_.sync_dir, kCatWindowFile, write_cat_window_state(record), now_ms, links_.window_file_ops))
            last_written_ = now_state;
    }

    std::optional<std::string> feed;
    if (current_fish_ && fish_state_fresh(*current_fish_, now_ms)) {
        bool nearby = false;
        if (!peeking)
            nearby = fish_contact_test(rect, geometry->scale, visible, *current_fish_) &&
                     !contact_point_covered(links_.windows, *current_fish_);
        feed = cat_fish_feed(*current_fish_, geometry->origin, nearby);
    }
    emit_if_changed(std::move(feed));
}

void CatFishLoop::emit_if_changed(std::optional<std::string> feed) {
    if (feed == last_feed_) return;
    links_.emit(feed ? *feed : std::string("null"));
    last_feed_ = std::move(feed);
}

void notify_cat_fish_loop(AppState& state) {
    auto access = state.fish_contact.lock();
    if (!*access || !(*access)->cat_fish_enabled) return;
    (*access)->wake_pending = true;
    state.fish_wake.notify_one();
}

void set_cat_fish_enabled(AppState& state, bool enabled) {
    auto access = state.fish_contact.lock();
    FishContact& contact = contact_of(access);
    if (contact.cat_fish_enabled != enabled) contact.latest_fish.reset();
    contact.cat_fish_enabled = enabled;
    contact.wake_pending = true;
    state.fish_wake.notify_all();
}

std::shared_ptr<FishContact> new_fish_contact(bool enabled) {
    auto contact = std::make_shared<FishContact>();
    contact->cat_fish_enabled = enabled;
    return contact;
}

bool cat_fish_contact(const CatFishLinks& links, const ContactRequest& request) {
    AppState& state = links.state;
    if (request.window_label != "main" || cat_hidden(state) || state.hiding_away.load() || state.shutting_down.load())
        return false;

    auto access = state.fish_contact.lock();
    FishContact& contact = contact_of(access);
    if (!contact.cat_fish_enabled || links.sync_dir.empty()) return false;

    auto fish = read_fish_state(links.sync_dir / kFishGlassFile);
    if (!fish) return false;
    const uint64_t now = wall_ms(links.clock);
    auto geometry = links.geometry();
    if (!geometry) return false;
    if (!fish_state_fresh(*fish, now)) return false;
    if (!fish_contact_test(geometry->rect, geometry->scale, geometry->visible, *fish)) return false;
    if (contact_point_covered(links.windows, *fish)) return false;

    update_contact_bout(contact, *fish);
    const auto& bout = contact.bout_fish;
    if (!bout || bout->state != FishState::pecking || bout->pid != request.pid) return false;
    if (request.peck_seq < contact.bout_start_seq || request.peck_seq > bout->peck_seq) return false;
    if (contact.swat_sent) return false;
    if (request.event == CatAction::tap && contact.tap_sent) return false;
    if (request.event == CatAction::swat) {
        const bool close = bout->nearest_b && std::isfinite(*bout->nearest_b) && *bout->nearest_b >= 0;
        if (!close && bout->peck_count < 3) return false;
    }

    const uint64_t previous = std::max(read_cat_event_seq(links.sync_dir / kCatEventFile), contact.last_event_seq);
    if (previous == std::numeric_limits<uint64_t>::max()) return false;
    const uint64_t seq = std::max(now, previous + 1);
    CatEvent event{1, now, seq, request.event, request.at, std::nullopt};
    if (request.event == CatAction::swat) event.contact_at = now;
    if (!write_shared_file(links.sync_dir, kCatEventFile, write_cat_event(event), now, links.file_ops)) return false;

    contact.last_event_seq = seq;
    (request.event == CatAction::tap ? contact.tap_sent : contact.swat_sent) = true;
    return true;
}

}  // namespace zephlin
