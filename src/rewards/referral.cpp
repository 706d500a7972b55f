#include "rewards/referral.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "app/app_state.h"
#include "base/json.h"
#include "net/loopback_base.h"
#include "rewards/activity.h"
#include "rewards/merit.h"

namespace zephlin {

namespace {

uint32_t saturating_add(uint32_t a, uint32_t b) {
    return b > std::numeric_limits<uint32_t>::max() - a ? std::numeric_limits<uint32_t>::max() : a + b;
}

}  // namespace

std::string referral_base(const net::EnvLookup& env) {
    if (auto text = env(kReferralTestBaseVariable))
        if (auto accepted = net::loopback_test_base(*text)) return *accepted;
    return std::string(net::kServiceBase);
}

std::optional<int64_t> referral_test_value(const net::EnvLookup& env, const char* name, int64_t lowest,
                                           int64_t highest) {
    auto base = env(kReferralTestBaseVariable);
    if (!base || !net::loopback_test_base(*base)) return std::nullopt;
    auto text = env(name);
    if (!text || text->empty()) return std::nullopt;
    int64_t value = 0;
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc() || ptr != end || value < lowest || value > highest) return std::nullopt;
    return value;
}

int64_t referral_test_number(const net::EnvLookup& env, const char* name, int64_t fallback, int64_t lowest,
                             int64_t highest) {
    return referral_test_value(env, name, lowest, highest).value_or(fallback);
}

int32_t referral_today(const net::EnvLookup& env, int32_t local_day) {
    return local_day + int32_t(referral_test_number(env, "ZEPHLIN_REFERRAL_TEST_DAY_OFFSET", 0, 0, 365));
}

std::expected<ReferralStatus, std::string> read_referral_status(std::string_view body) {
    auto parsed = parse_strict(body);
    if (!parsed) return std::unexpected(parsed.error().message);
    if (!parsed->is_object()) return std::unexpected(std::string("status: expected an object"));
    auto code = read_string(*parsed, "code");
    if (!code) return std::unexpected(code.error().message);
    auto count = read_u32(*parsed, "count");
    if (!count) return std::unexpected(count.error().message);
    return ReferralStatus{std::move(*code), *count};
}

std::string merit_update_payload(const Settings& settings, std::optional<std::string_view> bubble,
                                 std::optional<std::string_view> kind) {
    RecordWriter w;
    w.add("meritCount", settings.meritCount).add("meritGlowEnabled", settings.meritGlowEnabled);
    bubble ? w.add("bubble", *bubble) : w.add_null("bubble");
    kind ? w.add("bubbleKind", *kind) : w.add_null("bubbleKind");
    w.add("referralNudgeOff", settings.referralNudgeOff);
    return w.finish();
}

std::string referral_view_json(const Settings& settings, std::string_view lang) {
    RecordWriter w;
    w.add("lang", lang)
        .add("link", invite_link(settings.referralCode))
        .add("tier", uint32_t(merit_tier(settings.meritCount)))
        .add("next", next_merit_milestone(settings.meritCount))
        .add("meritCount", settings.meritCount)
        .add("meritGlowEnabled", settings.meritGlowEnabled)
        .add_null("bubble")
        .add_null("bubbleKind")
        .add("referralNudgeOff", settings.referralNudgeOff);
    return w.finish();
}

InviteReward apply_referral_count(Settings& settings, uint32_t count) {
    InviteReward reward;
    const uint32_t old_merit = settings.meritCount;
    settings.meritCount = count;
    MysteryBoxState& box = settings.mysteryBox;
    const uint32_t claimed = box.referralBoxesClaimed;
    if (count > claimed) {
        reward.invites = count - claimed;
        reward.mystic_tickets = count / 10 - claimed / 10;
        box.referralBoxesClaimed = count;
        box.pendingBoxes = std::min(saturating_add(box.pendingBoxes, reward.invites), kMaxPendingBoxes);
    }
    // A later count only celebrates what is new; a lower one lowers the mark.
    settings.referralLastSeenCount = std::min(settings.referralLastSeenCount.value_or(old_merit), count);
    return reward;
}

void emit_merit_updated(AppHandle& app, std::string_view payload_json) {
    (void)app.emit_to("main", "merit-updated", payload_json);
}

void emit_referral_changed(AppHandle& app, const Settings& settings, std::optional<std::string_view> bubble) {
    (void)app.emit_to("invite", "referral-changed", "null");
    emit_merit_updated(app, merit_update_payload(settings, bubble, std::nullopt));
}

std::mutex& referral_refresh_lock() {
    static std::mutex lock;
    return lock;
}

std::expected<std::string, std::string> refresh_referral_status(const ReferralLinks& links) {
    std::lock_guard refresh(referral_refresh_lock());
    AppState& state = links.state;

    std::optional<std::string> code = state.shared_settings->read()->referralCode;
    if (!code) return std::unexpected(std::string(kReferralCodeUnavailable));

    // The code is of our own making (the referral alphabet), so it needs no escaping.
    const std::string url = referral_base(links.env) + "/api/referral/status?code=" + *code;
    auto body = net::http_get_retrying_proxy(links.transport, url, kReferralReplyCap, links.env);
    if (!body) return std::unexpected(body.error());
    auto status = read_referral_status(*body);
    if (!status) return std::unexpected(status.error());
    if (status->code != *code) return std::unexpected(std::string(kUnexpectedReferralCode));

    std::string view;
    InviteReward reward;
    MysteryBoxState box_after;
    {
        auto live = state.shared_settings->write();
        if (status->count == live->meritCount && status->count <= live->mysteryBox.referralBoxesClaimed)
            return referral_view_json(*live, links.lang());
        Settings copy = clone_settings(*live);
        reward = apply_referral_count(copy, status->count);
        if (auto saved = links.save(copy); !saved) return std::unexpected(saved.error());
        *live = std::move(copy);
        emit_referral_changed(links.app, *live, std::nullopt);
        view = referral_view_json(*live, links.lang());
        box_after = live->mysteryBox;
    }

    if (reward.any()) {
        // Recorded on disk first: a wallet failure now loses these tickets
        // rather than granting them again on every later refresh.
        if (links.grant_tickets) links.grant_tickets(reward);
        uint64_t keys = 0;
        if (auto totals = state.activity_totals.lock(); *totals) keys = (*totals)->all.keys;
        if (links.mystery_box_updated) links.mystery_box_updated(box_after, keys);
    }
    if (links.settings_changed) links.settings_changed();
    if (links.rebuild_tray) links.rebuild_tray();
    return view;
}

std::chrono::seconds referral_refresh_wait(const net::EnvLookup& env, RandomSource& random) {
    if (auto seconds = referral_test_value(env, "ZEPHLIN_REFERRAL_TEST_SECONDS", 1, 3600))
        return std::chrono::seconds(*seconds);
    auto id = random_hex_id(random);
    if (!id || id->size() < 4) return std::chrono::seconds(1800);
    const unsigned v = unsigned(std::stoul(id->substr(0, 4), nullptr, 16));
    return std::chrono::seconds(1440 + v % 721);
}

void refresh_referral_loop(const ReferralLinks& links, Clock& clock, RandomSource& random) {
    auto first = referral_test_value(links.env, "ZEPHLIN_REFERRAL_TEST_SECONDS", 1, 3600);
    clock.sleep_for(std::chrono::seconds(first.value_or(60)));
    while (!links.state.shutting_down.load()) {
        (void)refresh_referral_status(links);
        clock.sleep_for(referral_refresh_wait(links.env, random));
    }
}

}  // namespace zephlin
