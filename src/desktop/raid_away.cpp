#include "desktop/raid_away.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "base/json.h"

namespace zephlin {

namespace {

uint64_t wall_ms(Clock& clock) {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall_now().time_since_epoch()).count());
}

bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

// The last grapheme-cluster boundary at or before `at` (a character start), or `at` itself
// when ICU cannot say or one cluster runs from the text's start past `at`.
std::size_t cluster_start(std::string_view text, std::size_t at) {
    // Whether `at` is a boundary depends on what precedes it and on the character at it,
    // which ends within four bytes.
    const std::string_view window = text.substr(0, std::min(text.size(), at + 4));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> utext(
        utext_openUTF8(nullptr, window.data(), int64_t(window.size()), &status), &utext_close);
    std::unique_ptr<icu::BreakIterator> clusters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return at;
    clusters->setText(utext.get(), status);
    if (U_FAILURE(status)) return at;
    if (clusters->isBoundary(int32_t(at))) return at;
    const int32_t before = clusters->preceding(int32_t(at));
    return before > 0 ? std::size_t(before) : at;
}

}  // namespace

std::string shown_report(std::string_view report) {
    if (report.size() <= kRaidReportShownLimit) return std::string(report);
    std::size_t cut = kRaidReportShownLimit;
    while (cut > 0 && (static_cast<unsigned char>(report[cut]) & 0xC0) == 0x80) --cut;  // a character's start
    cut = cluster_start(report, cut);
    return std::string(report.substr(0, cut)) + "\xE2\x80\xA6";  // …
}

CatProfileSnapshot cat_profile(const Settings& settings, uint64_t now_ms, uint32_t pid) {
    CatProfileSnapshot p;
    p.ts = now_ms;
    p.pid = pid;
    p.name = settings.catName ? *settings.catName : "Zephlin";
    p.skin_id = settings.activeSkin && !settings.activeSkin->empty() ? *settings.activeSkin
                                                                      : "preset_" + std::to_string(settings.preset);
    return p;
}

void RaidAway::run() {
    while (!links_.state.shutting_down.load()) {
        pass();
        links_.clock.sleep_for(std::chrono::milliseconds(1500));
    }
}

bool RaidAway::in_effect(const CatAwayCommand& c, uint64_t now_ms) {
    if (!c.active) return false;
    const auto mono = links_.clock.mono_now();
    // A command with other times is a new raid, whatever its id: the fish tank reuses ids
    // (a daily raid), and an id says nothing about how long this one has run.
    const RaidTimes times{c.started_at, c.ends_at};
    if (seen_raid_ != times) {
        seen_raid_ = times;
        seen_at_ = mono;
    }
    // A raid whose times run on for longer than the cap ends at the cap, counted from its
    // start and from when we first saw it (a start far ahead cannot keep the cat away for longer).
    const uint64_t cap_end = c.started_at > std::numeric_limits<uint64_t>::max() - kRaidCapMs
                                 ? std::numeric_limits<uint64_t>::max()
                                 : c.started_at + kRaidCapMs;
    if (now_ms >= std::min(cap_end, c.ends_at)) return false;
    return mono - seen_at_ < std::chrono::milliseconds(kRaidCapMs);
}

void RaidAway::pass() {
    AppState& state = links_.state;
    CatProfileSnapshot profile;
    {
        auto settings = state.shared_settings->read();
        profile = cat_profile(*settings, 0, links_.pid);
    }
    if (auto folder = links_.sync_folder(); !folder.empty()) {
        profile.ts = wall_ms(links_.clock);
        (void)write_profile_file(folder, write_cat_profile(profile));
    }

    std::optional<CatAwayCommand> command;
    if (auto folder = links_.sync_folder(); !folder.empty()) {
        auto read = read_cat_away(folder / kCatAwayFile);
        if (read) {
            command = std::move(*read);
        } else if (read.error() == ExchangeReadError::too_large && !told_away_file_too_large_) {
            told_away_file_too_large_ = true;
            std::string line = "raid away: ";
            line.append(kCatAwayFile).append(" is larger than ").append(std::to_string(kCatAwayFileLimit));
            links_.log(line.append(" bytes and is ignored"));
        }
    }
    const uint64_t now_ms = wall_ms(links_.clock);

    if (command && in_effect(*command, now_ms)) {
        if (!hidden_by_raid_) {
            links_.hide_cat();
            hidden_by_raid_ = true;
        }
        return;
    }
    if (hidden_by_raid_) {
        links_.restore_cat();
        hidden_by_raid_ = false;
    }
    if (command && command->last_report && !blank(*command->last_report) && command->last_report != last_report_) {
        last_report_ = command->last_report;
        std::string payload;
        append_json_string(payload, shown_report(*command->last_report));
        links_.emit_report(payload);
    }
}

}  // namespace zephlin
