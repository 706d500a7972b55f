#include "desktop/holiday.h"

#include <array>

#include "base/json.h"
#include "net/loopback_base.h"

namespace zephlin {

namespace {

constexpr std::array<std::string_view, 1> kKnownHolidays = {"thanksgiving"};

constexpr auto kFirstWait = std::chrono::seconds(6);
constexpr auto kPollPeriod = std::chrono::seconds(1800);
// After the first poll the state is sent twice more, for a page that was not
// listening yet.
constexpr auto kRepeats = std::array{std::chrono::seconds(15), std::chrono::seconds(45)};

std::string_view trim_white_space(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::optional<std::string_view> known_holiday_id(std::string_view text) {
    for (auto id : kKnownHolidays)
        if (id == text) return id;
    return std::nullopt;
}

std::optional<std::string_view> HolidayState::get() const {
    std::lock_guard lock(mutex_);
    return id_;
}

void HolidayState::set(std::optional<std::string_view> id) {
    std::lock_guard lock(mutex_);
    id_ = id;
}

HolidayState& holiday_state() {
    static HolidayState state;
    return state;
}

bool emit_holiday(AppHandle& app, const HolidayState& state) {
    auto id = state.get();
    return app.emit_to("main", "holiday", id ? write_compact(Json(std::string(*id))) : std::string("null"));
}

std::optional<std::optional<std::string_view>> poll_holiday(net::HttpTransport& transport, const net::EnvLookup& env,
                                                            std::string_view service_base) {
    if (auto forced = env(kHolidayTestVariable)) return known_holiday_id(trim_white_space(*forced));

    std::string base(service_base);
    if (auto test = env(kHolidayTestBaseVariable))
        if (auto accepted = net::loopback_test_base(*test)) base = *accepted;
    auto reply = net::http_get_retrying_proxy(transport, base + "/api/holiday", kHolidayReplyCap, env);
    if (!reply || reply->empty()) return std::nullopt;
    auto value = parse_strict(*reply);
    if (!value) return std::nullopt;
    if (value->is_object()) {
        auto it = value->find("id");
        if (it != value->end() && it->is_string()) return known_holiday_id(it->get_ref<const std::string&>());
    }
    return std::optional<std::string_view>();
}

void run_holiday_poll(const HolidayPoll& poll) {
    bool first = true;
    for (;;) {
        if (poll.shutting_down.load()) return;
        poll.clock.sleep_for(first ? std::chrono::steady_clock::duration(kFirstWait) : kPollPeriod);
        if (poll.shutting_down.load()) return;

        if (auto next = poll_holiday(poll.transport, poll.env, poll.service_base)) poll.state.set(*next);
        emit_holiday(poll.app, poll.state);

        if (first) {
            first = false;
            for (auto wait : kRepeats) {
                if (poll.shutting_down.load()) return;
                poll.clock.sleep_for(wait);
                if (poll.shutting_down.load()) return;
                emit_holiday(poll.app, poll.state);
            }
        }
    }
}

}  // namespace zephlin
