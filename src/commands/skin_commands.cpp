#include "commands/skin_commands.h"

#include "commands/dispatcher.h"
#include "skins/custom_skins.h"

namespace zephlin {

void register_skin_commands(commands::Dispatcher& dispatcher, AppHandle& app) {
    dispatcher.register_handler("install_skin", [&app](const commands::CommandCall& call) -> commands::Answer {
        auto state = app.managed_state();
        if (!state) return std::unexpected(commands::AnswerValue(std::string("unavailable")));
        auto envelope = read_skin_envelope(call.args.at("envelope"), "envelope");
        if (!envelope) return std::unexpected(commands::AnswerValue(envelope.error().message));
        auto skin = install_skin(app, *state, *envelope);
        if (!skin) return std::unexpected(commands::AnswerValue(skin.error()));
        return commands::AnswerValue::json_text(serialize_skin(*skin));
    });
}

}  // namespace zephlin
