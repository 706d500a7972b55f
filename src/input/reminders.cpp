#include "input/reminders.h"

#include <algorithm>
#include <charconv>

#include "app/pause_state.h"
#include "app/texts.h"
#include "base/json.h"
#include "net/loopback_base.h"
#include "rewards/merit.h"
#include "rewards/activity.h"

namespace zephlin {

bool is_valid_reminder_minutes(uint32_t minutes) {
    switch (minutes) {
        case 0: case 30: case 45: case 50: case 60: case 90: return true;
        default: return false;
    }
}

namespace {
std::optional<uint32_t> decimal_in(const std::optional<std::string>& text, uint32_t lo, uint32_t hi) {
    if (!text || text->empty()) return std::nullopt;
    uint32_t value = 0;
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc() || ptr != end || value < lo || value > hi) return std::nullopt;
    return value;
}
}  // namespace

std::optional<uint32_t> reminder_test_minutes(std::optional<std::string> text) { return decimal_in(text, 1, 90); }

namespace {
uint32_t minutes_in_force(const ReminderTick& tick) {
    return tick.minutes != 0 && tick.test_minutes ? *tick.test_minutes : tick.minutes;
}
}  // namespace

bool break_reminder_reads_idle(const ReminderTick& tick) {
    return !tick.hiding_away && !tick.paused && minutes_in_force(tick) != 0;
}

bool break_reminder_tick(ReminderState& state, const ReminderTick& tick) {
    uint32_t minutes = minutes_in_force(tick);
    if (tick.hiding_away || tick.paused) return false;
    if (minutes != state.minutes_seen) {
        state.minutes_seen = minutes;
        state.accumulator = {};
    }
    if (minutes == 0) return false;
    // Only here is the idle time looked at (break_reminder_reads_idle).
    if (tick.idle && *tick.idle > kReminderIdleLimit) return false;
    if (tick.fullscreen_hidden) return false;
    if (tick.gap > kReminderMaxGap) return false;
    state.accumulator += tick.gap;
    if (tick.hidden) return false;
    if (std::chrono::duration_cast<std::chrono::seconds>(state.accumulator).count() < int64_t(minutes) * 60) return false;
    state.accumulator = {};
    return true;
}

ReferralLimits referral_limits(const net::EnvLookup& env) {
    ReferralLimits limits;
    auto base = env("ZEPHLIN_REFERRAL_TEST_BASE");
    if (!base || !net::loopback_test_base(*base)) return limits;
    auto number = [&](const char* name, uint32_t fallback, uint32_t lo, uint32_t hi) {
        return decimal_in(env(name), lo, hi).value_or(fallback);
    };
    limits.use_days = number("ZEPHLIN_REFERRAL_TEST_USE_DAYS", 3, 1, 3);
    limits.pets = number("ZEPHLIN_REFERRAL_TEST_PETS", 10, 1, 10);
    limits.cooldown_days = number("ZEPHLIN_REFERRAL_TEST_NUDGE_COOLDOWN_DAYS", 7, 0, 7);
    limits.fallback_days = number("ZEPHLIN_REFERRAL_TEST_NUDGE_FALLBACK_DAYS", 14, 0, 14);
    return limits;
}

std::string merit_update_json(const Settings& settings, std::string_view bubble, std::string_view kind) {
    Json payload = Json::object();
    std::string out = "{\"meritCount\":" + std::to_string(settings.meritCount);
    out += ",\"meritGlowEnabled\":";
    out += settings.meritGlowEnabled ? "true" : "false";
    out += ",\"bubble\":" + Json(std::string(bubble)).dump();
    out += ",\"bubbleKind\":" + Json(std::string(kind)).dump();
    out += ",\"referralNudgeOff\":";
    out += settings.referralNudgeOff ? "true}" : "false}";
    return out;
}

namespace {
std::string_view tier_name(const NativeTexts& texts, int tier) {
    switch (tier) {
        case 1: return texts.aura_tier_1;
        case 2: return texts.aura_tier_2;
        case 3: return texts.aura_tier_3;
        default: return texts.aura_tier_4;
    }
}
}  // namespace

void referral_step(AppHandle& app, AppState& state, const ReferralTick& tick,
                   const std::function<bool(const Settings&)>& save) {
    auto runtime = state.referral_runtime.lock();
    auto settings = state.shared_settings->write();
    const int32_t today = tick.today;

    // The first days of use (at most three), seeded from the activity history.
    auto& days = settings->referralUseDays;
    if (days.size() < 3 && std::find(days.begin(), days.end(), today) == days.end()) {
        Settings copy = clone_settings(*settings);
        {
            auto totals = state.activity_totals.lock();
            if (*totals) {
                std::size_t taken = 0;
                for (const auto& [day, counts] : (*totals)->days) {
                    if (taken++ == 3) break;
                    copy.referralUseDays.push_back(day);
                }
            }
        }
        copy.referralUseDays.push_back(today);
        if (copy.referralUseDays.size() >= 2) {
            std::sort(copy.referralUseDays.begin(), copy.referralUseDays.end());
            copy.referralUseDays.erase(std::unique(copy.referralUseDays.begin(), copy.referralUseDays.end()),
                                       copy.referralUseDays.end());
            if (copy.referralUseDays.size() > 3) copy.referralUseDays.resize(3);
        }
        if (save(copy)) *settings = std::move(copy);
    }

    if (!runtime->ready || state.shutting_down.load() || cat_hidden(state) || state.hiding_away.load() ||
        tick.covered)
        return;
    if (runtime->next_bubble_at && tick.now < *runtime->next_bubble_at) return;

    Settings copy = clone_settings(*settings);
    const NativeTexts& texts = native_texts();
    uint32_t merit = copy.meritCount;
    uint32_t seen = copy.referralLastSeenCount.value_or(merit);
    std::string text;
    std::string_view kind;
    if (merit > seen) {
        copy.referralLastSeenCount = merit;
        int tier = merit_tier(merit);
        if (tier > merit_tier(seen)) text = fill_placeholder(texts.aura_upgraded, "{tier}", tier_name(texts, tier));
        else text = fill_placeholder(texts.referral_celebrate, "{n}", std::to_string(merit - seen));
        kind = "celebrate";
    } else {
        bool interest = runtime->found_day == today ||
                        (copy.referralPets && copy.referralPets->day == today && copy.referralPets->count >= tick.limits.pets);
        bool due;
        if (copy.referralNudgeLastDay) {
            due = today > *copy.referralNudgeLastDay &&
                  int64_t(today) - *copy.referralNudgeLastDay >= int64_t(tick.limits.cooldown_days);
        } else {
            const auto& used = copy.referralUseDays;
            due = used.size() >= tick.limits.use_days ||
                  (!used.empty() && int64_t(today) - used.front() >= int64_t(tick.limits.fallback_days));
        }
        if (copy.referralNudgeOff || !interest || !due) return;
        copy.referralNudgeLastDay = today;
        text = std::string(texts.referral_nudge);
        kind = "nudge";
    }
    if (!app.emit("merit-updated", merit_update_json(copy, text, kind))) return;
    runtime->next_bubble_at = tick.now + std::chrono::seconds(6);
    if (kind == "nudge") runtime->found_day.reset();
    (void)save(copy);
    *settings = std::move(copy);
}

}  // namespace zephlin
