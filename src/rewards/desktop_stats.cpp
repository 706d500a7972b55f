#include "rewards/desktop_stats.h"

#include "app/settings_store.h"
#include "app/setup.h"
#include "app/texts.h"
#include "base/json.h"
#include "base/log.h"
#include "base/system_services.h"
#include "commands/dispatcher.h"
#include "rewards/activity.h"

namespace zephlin {

namespace {

bool joined(const Settings& s) { return s.leaderboardConsentBase && s.leaderboardName; }

}  // namespace

std::optional<std::string> my_stats(std::string_view caller, AppState& state, std::string_view lang, int32_t today) {
    if (caller != "stats") return std::nullopt;
    auto settings = state.shared_settings->read();
    StatsSummary summary;
    {
        auto totals = state.activity_totals.lock();
        if (*totals) summary = stats_summary(**totals, today);
    }
    std::string counts = "[";
    counts.append(counts_json(summary.today)).append(",").append(counts_json(summary.week));
    counts.append(",").append(counts_json(summary.all)).append("]");
    RecordWriter w;
    w.add("lang", lang).add_raw("counts", counts).add("catName", settings->catName).add("sharing", joined(*settings));
    return w.finish();
}

bool set_leaderboard(std::string_view caller, AppState& state, bool join, const LeaderboardChoice& choice) {
    if (caller != "stats") return false;
    auto live = state.shared_settings->write();
    if (joined(*live) == join) return true;
    Settings copy = clone_settings(*live);
    if (join) {
        if (!copy.catName) return false;
        copy.leaderboardName = copy.catName;
        if (!copy.installId) {
            auto id = random_hex_id(choice.random);
            if (!id) return false;
            copy.installId = *id;
        }
        copy.leaderboardConsentBase = state.api_base;
    } else {
        copy.leaderboardName.reset();
        copy.leaderboardConsentBase.reset();
    }
    copy.leaderboardGeneration += 1;
    if (!choice.save(copy)) return false;
    {
        auto totals = state.activity_totals.lock();
        if (*totals && !(join && (*totals)->generation == copy.leaderboardGeneration))
            reset_leaderboard_share(**totals, copy.leaderboardGeneration);
    }
    state.leaderboard_submit_now.store(join);
    *live = std::move(copy);
    return true;
}

std::string leaderboard_url(std::string_view api_base, std::string_view lang) {
    return std::string(api_base) + "/leaderboard.html?lang=" + std::string(lang);
}

void register_stats_commands(commands::Dispatcher& dispatcher, ProgramHandle& app) {
    using commands::Answer;
    using commands::AnswerValue;
    using commands::CommandCall;
    dispatcher.register_handler("my_stats", [&app](const CommandCall& call) -> Answer {
        auto view = my_stats(call.window_label, app_state(app), ui_texts().code, local_day_number());
        if (!view) return std::unexpected(AnswerValue(nullptr));
        return AnswerValue::json_text(std::move(*view));
    });
    dispatcher.register_handler("set_leaderboard", [&app](const CommandCall& call) -> Answer {
        AppState& state = app_state(app);
        LeaderboardChoice choice{
            .save = [&state](const Settings& s) -> std::expected<void, std::string> {
                if (auto saved = save_settings(state.settings_path, s); !saved)
                    return std::unexpected(saved.error().message);
                return {};
            },
            .random = system_random(),
        };
        if (!set_leaderboard(call.window_label, state, call.args["join"].get<bool>(), choice))
            return std::unexpected(AnswerValue(nullptr));
        return nullptr;
    });
    dispatcher.register_handler("open_leaderboard", [&app](const CommandCall& call) -> Answer {
        if (call.window_label == "stats") open_with_shell(leaderboard_url(app_state(app).api_base, ui_texts().code));
        return nullptr;
    });
}

}  // namespace zephlin
