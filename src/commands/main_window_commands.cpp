#include "commands/main_window_commands.h"

#include <cmath>
#include <atomic>
#include <cstdlib>

#include "app/app_main.h"
#include "app/app_state.h"
#include "app/appearance.h"
#include "app/pause_state.h"
#include "app/texts.h"
#include "base/system_services.h"
#include "commands/app_menu.h"
#include "commands/cat_name.h"
#include "commands/menu_actions.h"
#include "commands/settings_signals.h"
#include "commands/side_windows.h"
#include "rewards/activity.h"
#include "rewards/mystery_box_state.h"
#include "app/setup.h"
#include "commands/dispatcher.h"
#include "desktop/desktop_placement.h"
#include "desktop/music_beat.h"
#include "shell/shell.h"
#include "skins/skin_envelope.h"
#include "update/update_program.h"

namespace zephlin {

namespace {

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Whether this process has greeted after an update (only the first ready page is greeted).
std::atomic<bool> greeted_after_update{false};

// The pages' view of the mystery-box progress.
std::string mystery_box_view(const MysteryBoxState& box, uint64_t total_keys) {
    RecordWriter w;
    w.add("unlocked", Json(box.unlocked)).add("equipped", Json(box.equipped));
    w.add("pendingBoxes", box.pendingBoxes).add("boxesEarned", box.boxesEarned).add("boxesOpened", box.boxesOpened);
    w.add("nextMilestone", box.nextMilestone).add("totalKeys", total_keys).add("totalItems", uint64_t(kCatalogSize));
    w.add("stardust", box.stardust).add("lang", ui_texts().code);
    return w.finish();
}

}  // namespace

std::string mood_script(const std::optional<std::string>& anger_seconds_variable, double zoom) {
    Json anger = nullptr;
    // A decimal number only: strtod would also take leading blanks and hex.
    const auto decimal = [](const std::string& text) {
        return !text.empty() && text.find_first_of("xX") == std::string::npos &&
               std::string_view("+-.0123456789iInN").find(text.front()) != std::string_view::npos;
    };
    if (anger_seconds_variable && decimal(*anger_seconds_variable)) {
        char* end = nullptr;
        double value = std::strtod(anger_seconds_variable->c_str(), &end);
        if (end && *end == '\0' && std::isfinite(value)) anger = value;
    }
    RecordWriter mood;  // keys in ascending order: angerSeconds, zoom
    mood.add("angerSeconds", anger).add("zoom", zoom);
    return "window.__zephlinMood = " + mood.finish() + ";";
}

uint64_t sleep_idle_ms(const std::optional<std::string>& variable) {
    constexpr uint64_t kDefault = 1'800'000;
    if (!variable || variable->empty()) return kDefault;
    uint64_t seconds = 0;
    for (char c : *variable) {
        if (c < '0' || c > '9') return kDefault;
        // Leading zeros are fine; a number that overflows 64 bits is not.
        if (seconds > (UINT64_MAX - uint64_t(c - '0')) / 10) return kDefault;
        seconds = seconds * 10 + uint64_t(c - '0');
    }
    if (seconds < 1 || seconds > 3600) return kDefault;
    return seconds * 1000;
}

Json renderer_ready(ProgramHandle& app, shell::ShellWindow& caller) {
    std::shared_ptr<AppState> state = app.managed_state();
    if (!state) return nullptr;
    const Settings copy = state->shared_settings->snapshot();

    const double zoom = cat_window_size(copy).scale;
    caller.set_zoom(zoom);
    caller.evaluate(mood_script(env_value("ZEPHLIN_MOOD_TEST_ANGER_SECONDS"), zoom));

    apply_hidden_state(app, *state);
    // The greeting after an update belongs to the updater; the first ready page takes the turn.
    if (launched_after_update() && !greeted_after_update.exchange(true)) update::start_greeting_after_update(app);

    app.shell().emit("privacy-guard", state->privacy_active.load());
    app.shell().emit("hide-seek", Json::array({state->hiding_away.load(), false}));
    if (auto skin = find_active_custom_skin(copy))
        app.shell().emit("skin", skin_to_value(*skin));
    else
        app.shell().emit("preset", copy.preset);

    const uint64_t total_keys = (*state->activity_totals.lock())->all.keys;
    {
        auto settings = state->shared_settings->read();
        RecordWriter init;
        init.add("sleepIdleMs", sleep_idle_ms(env_value("ZEPHLIN_SLEEP_TEST_SECONDS")));
        init.add("meritCount", settings->meritCount).add("meritGlowEnabled", settings->meritGlowEnabled);
        init.add_null("bubble").add_null("bubbleKind").add("referralNudgeOff", settings->referralNudgeOff);
        add_appearance_members(init, appearance_view(*settings, ui_texts().code));
        init.add("preset", copy.preset).add("showLabels", copy.showLabels);
        init.add_raw("mysteryBox", mystery_box_view(settings->mysteryBox, total_keys));
        app.emit("init", init.finish());
    }
    {
        auto music = state->music_state.lock();
        emit_music_beat(app, MusicBeat{music->last_active, music->last_strength});
    }

    // From here on the cat's main loop may show referral bubbles.
    state->referral_runtime.lock()->ready = true;
    return nullptr;
}

Json exit_animation_done(AppState& state) {
    state.farewell_done.store(true);
    return nullptr;
}

Json show_menu(ProgramHandle& app, shell::ShellWindow& caller) {
    if (auto state = app.managed_state()) {
        const Settings copy = state->shared_settings->snapshot();
        app.shell().popup_menu(caller, build_app_menu(*state, copy));
    }
    return nullptr;
}

Json open_shop() {
    open_with_shell(std::string(kWebsite) + "/#custom");
    return nullptr;
}

void register_main_window_commands(commands::Dispatcher& dispatcher, ProgramHandle& app) {
    using commands::Answer;
    using commands::CommandCall;
    // The page's picture for the icon is not used: the icon keeps the program's own.
    dispatcher.register_handler("set_tray_icon", [](const CommandCall&) -> Answer { return nullptr; });
    dispatcher.register_handler("show_menu", [&app](const CommandCall& call) -> Answer {
        if (!call.window) return nullptr;
        return show_menu(app, *call.window);
    });
    dispatcher.register_handler("open_shop", [](const CommandCall&) -> Answer { return open_shop(); });
    dispatcher.register_handler("open_news_settings", [&app](const CommandCall& call) -> Answer {
        if (call.window_label == "main") {
            open_news_request().store(true);
            open_settings_at_cursor(app);
        }
        return nullptr;
    });
    dispatcher.register_handler("open_referral_settings", [&app](const CommandCall& call) -> Answer {
        if (call.window_label == "main") open_settings_on_invite(app);
        return nullptr;
    });
    register_cat_name_commands(dispatcher, app);
    register_menu_action_commands(dispatcher, app);

    dispatcher.register_handler("renderer_ready", [&app](const commands::CommandCall& call) -> commands::Answer {
        if (!call.window) return nullptr;
        return renderer_ready(app, *call.window);
    });
    dispatcher.register_handler("exit_animation_done", [&app](const commands::CommandCall&) -> commands::Answer {
        if (auto state = app.managed_state()) return exit_animation_done(*state);
        return nullptr;
    });
}

}  // namespace zephlin
