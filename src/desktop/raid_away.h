#pragma once
// Raids: the fish-tank program can send the cat away for a while through cat-away.json. An
// unnamed thread tells the fish tank every 1.5 s who the cat is (cat-profile.json), hides the
// main window while a raid is in effect, brings it back afterwards through the one
// hidden-state rule, and passes a new raid report to the pages as "raid-report".

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/app_state.h"
#include "base/clock.h"
#include "base/log.h"
#include "desktop/fish_exchange.h"

namespace zephlin {

// A raid never keeps the cat away longer than this, counted from its start and from the
// first pass that saw it, whatever its times say.
inline constexpr uint64_t kRaidCapMs = 960'000;

struct RaidAwayLinks {
    AppState& state;
    Clock& clock;
    std::function<std::filesystem::path()> sync_folder;  // empty: none
    uint32_t pid = 0;
    // Window work, done on the main thread by the caller's posting.
    std::function<void()> hide_cat;
    std::function<void()> restore_cat;  // applies the hidden-state rule
    std::function<void(const std::string& payload)> emit_report;  // "raid-report" with a JSON string
    std::function<void(const std::string& line)> log = [](const std::string& line) { append_update_log(line); };
};

// The cat's bubble shows a few lines of a report; past this many bytes the pages get the
// report's start, cut before a whole character (a grapheme cluster) and ended with "…",
// so a megabyte of report is not handed to every window.
inline constexpr std::size_t kRaidReportShownLimit = 4096;
std::string shown_report(std::string_view report);

// The profile record from the settings: the cat's name ("Zephlin" when none) and its skin.
CatProfileSnapshot cat_profile(const Settings& settings, uint64_t now_ms, uint32_t pid);

class RaidAway {
public:
    explicit RaidAway(RaidAwayLinks links) : links_(std::move(links)) {}

    // Passes every 1.5 s until the program shuts down.
    void run();
    void pass();
    bool hidden_by_raid() const { return hidden_by_raid_; }

private:
    bool in_effect(const CatAwayCommand& command, uint64_t now_ms);

    RaidAwayLinks links_;
    bool hidden_by_raid_ = false;
    std::optional<std::string> last_report_;
    bool told_away_file_too_large_ = false;  // said once per run, not every pass
    // The times of the raid last seen ("startedAt", "endsAt") and when this process first
    // saw them (monotonic).
    using RaidTimes = std::pair<uint64_t, uint64_t>;
    std::optional<RaidTimes> seen_raid_;
    std::chrono::steady_clock::time_point seen_at_;
};

}  // namespace zephlin
