#include "commands/main_window_commands.h"

#include <cmath>
#include <cstdlib>

#include "app/app_state.h"
#include "app/setup.h"
#include "desktop/desktop_placement.h"
#include "shell/shell.h"
#include "skins/skin_envelope.h"

namespace zephlin {

namespace {

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

std::string mood_script(const std::optional<std::string>& anger_seconds_variable, double zoom) {
    Json anger = nullptr;
    if (anger_seconds_variable && !anger_seconds_variable->empty()) {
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
    if (!variable || variable->empty() || variable->size() > 4) return kDefault;
    uint64_t seconds = 0;
    for (char c : *variable) {
        if (c < '0' || c > '9') return kDefault;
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

    app.shell().emit("privacy-guard", state->privacy_active.load());
    app.shell().emit("hide-seek", Json::array({state->hiding_away.load(), false}));
    if (auto skin = find_active_custom_skin(copy))
        app.shell().emit("skin", skin_to_value(*skin));
    else
        app.shell().emit("preset", copy.preset);

    // From here on the cat's main loop may show referral bubbles.
    state->referral_runtime.lock()->ready = true;
    return nullptr;
}

Json exit_animation_done(AppState& state) {
    state.farewell_done.store(true);
    return nullptr;
}

bool handle_main_window_command(ProgramHandle& app, shell::Invocation& call) {
    if (call.name == "renderer_ready") {
        call.reply.resolve(renderer_ready(app, *call.window));
        return true;
    }
    if (call.name == "exit_animation_done") {
        if (auto state = app.managed_state()) exit_animation_done(*state);
        call.reply.resolve(nullptr);
        return true;
    }
    return false;
}

}  // namespace zephlin
