#include "rewards/referral_commands.h"

#include "app/app_state.h"
#include "app/settings_store.h"
#include "app/setup.h"
#include "app/texts.h"
#include "base/log.h"
#include "base/system_services.h"
#include "commands/dispatcher.h"
#include "commands/settings_signals.h"
#include "rewards/referral_code.h"
#include "rewards/referral_wallet.h"
#include "shell/shell.h"

namespace zephlin {

namespace {

bool invite_or_settings(std::string_view caller) { return caller == "invite" || caller == "settings"; }

std::expected<void, std::string> save_to(const std::filesystem::path& path, const Settings& settings) {
    if (auto saved = save_settings(path, settings); !saved) return std::unexpected(saved.error().message);
    return {};
}

commands::Answer answer_of(const ReferralAnswer& result) {
    if (result) return commands::AnswerValue::json_text(*result);
    return std::unexpected(commands::AnswerValue(result.error()));
}

}  // namespace

ReferralAnswer get_referral_info(std::string_view caller, AppState& state, std::string_view lang) {
    if (!invite_or_settings(caller)) return std::unexpected(std::string(commands::kInviteOrSettingsOnly));
    return referral_view_json(*state.shared_settings->read(), lang);
}

ReferralAnswer set_referral_switch(std::string_view caller, ReferralSwitch which, bool enabled,
                                   const ReferralLinks& links) {
    if (!invite_or_settings(caller)) return std::unexpected(std::string(commands::kInviteOrSettingsOnly));
    std::string view;
    {
        auto live = links.state.shared_settings->write();
        bool Settings::* field = which == ReferralSwitch::merit_glow ? &Settings::meritGlowEnabled
                                                                       : &Settings::referralNudgeOff;
        if ((*live).*field == enabled) return referral_view_json(*live, links.lang());
        Settings copy = clone_settings(*live);
        copy.*field = enabled;
        if (auto saved = links.save(copy); !saved) return std::unexpected(saved.error());
        *live = std::move(copy);
        emit_referral_changed(links.app, *live, std::nullopt);
        view = referral_view_json(*live, links.lang());
    }
    if (links.settings_changed) links.settings_changed();
    return view;
}

std::expected<std::string, std::string> open_referral_showcase(std::string_view caller, const Settings& settings,
                                                               const net::EnvLookup& env) {
    if (!invite_or_settings(caller)) return std::unexpected(std::string(commands::kInviteOrSettingsOnly));
    std::string base = referral_base(env);
    while (base.ends_with('/')) base.pop_back();
    std::string url = settings.referralCode && is_referral_code(*settings.referralCode)
                          ? base + "/invite/?code=" + *settings.referralCode
                          : base + "/invite/";
    open_with_shell(url);
    return url;
}

void record_referral_pet(std::string_view caller, AppState& state, int32_t today,
                         const std::function<std::expected<void, std::string>(const Settings&)>& save) {
    if (caller != "main") return;
    if (state.hiding_away.load() || state.hidden_by_user.load() || state.fullscreen_hidden.load()) return;
    auto live = state.shared_settings->write();
    if (live->referralNudgeOff) return;
    Settings copy = clone_settings(*live);
    auto& pets = copy.referralPets;
    if (!pets || pets->day != today) pets = ReferralPets{today, 1};
    else if (pets->count < 10) ++pets->count;
    else return;
    if (save(copy)) *live = std::move(copy);
}

ReferralLinks program_referral_links(ProgramHandle& app, AppState& state, net::HttpTransport& transport,
                                     net::EnvLookup env) {
    return ReferralLinks{
        .app = app,
        .state = state,
        .transport = transport,
        .env = std::move(env),
        .lang = [] { return ui_texts().code; },
        .save = [&state](const Settings& s) { return save_to(state.settings_path, s); },
        .grant_tickets = [&state](const InviteReward& reward) { grant_invite_tickets(state.sync_dir, reward); },
        .mystery_box_updated = [&app](const MysteryBoxState& box, uint64_t keys) {
            referral_mystery_box_updated(app, box, keys);
        },
        .settings_changed = [&app] { emit_settings_changed(app); },
        .rebuild_tray = [&app, &state] {
            app.shell().post([&app, &state] { app.rebuild_tray_menu(state.shared_settings->snapshot()); });
        },
    };
}

void register_referral_commands(commands::Dispatcher& dispatcher, ProgramHandle& app, net::HttpTransport& transport,
                                net::EnvLookup env) {
    using commands::Answer;
    using commands::CommandCall;
    auto links = std::make_shared<ReferralLinks>(program_referral_links(app, app_state(app), transport, env));
    dispatcher.register_handler("get_referral_info", [links](const CommandCall& call) -> Answer {
        return answer_of(get_referral_info(call.window_label, links->state, links->lang()));
    });
    dispatcher.register_handler("refresh_referral_merit", [links](const CommandCall& call) -> Answer {
        if (!invite_or_settings(call.window_label))
            return std::unexpected(commands::AnswerValue(commands::kInviteOrSettingsOnly));
        return answer_of(refresh_referral_status(*links));
    });
    dispatcher.register_handler("set_merit_glow_enabled", [links](const CommandCall& call) -> Answer {
        return answer_of(set_referral_switch(call.window_label, ReferralSwitch::merit_glow,
                                             call.args["enabled"].get<bool>(), *links));
    });
    dispatcher.register_handler("set_referral_nudge_off", [links](const CommandCall& call) -> Answer {
        return answer_of(set_referral_switch(call.window_label, ReferralSwitch::nudge_off,
                                             call.args["enabled"].get<bool>(), *links));
    });
    dispatcher.register_handler("open_referral_showcase", [links](const CommandCall& call) -> Answer {
        auto opened = open_referral_showcase(call.window_label, links->state.shared_settings->snapshot(), links->env);
        if (!opened) return std::unexpected(commands::AnswerValue(opened.error()));
        return nullptr;
    });
    dispatcher.register_handler("record_referral_pet", [links](const CommandCall& call) -> Answer {
        record_referral_pet(call.window_label, links->state, referral_today(links->env, local_day_number()),
                            links->save);
        return nullptr;
    });
}

}  // namespace zephlin
