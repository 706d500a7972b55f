#include "desktop/hide_seek_commands.h"

#include "commands/dispatcher.h"
#include "desktop/desktop_placement.h"
#include "desktop/hide_seek.h"

namespace zephlin {

void register_hide_seek_commands(commands::Dispatcher& dispatcher, HideSeekCommandLinks links) {
    auto shared = std::make_shared<HideSeekCommandLinks>(std::move(links));
    // The dispatcher answers null for other windows before these run; they check the window
    // again so that the rule stays with the command.
    dispatcher.register_handler("hide_seek_ready", [shared](const commands::CommandCall& call) -> commands::Answer {
        if (call.window_label == kHideFolderLabel || call.window_label == kHidePrintsLabel)
            if (auto channel = shared->state->hide_seek_tx)
                channel->send(HideSeekMessage{.kind = HideSeekMessage::Kind::overlay_ready});
        return nullptr;
    });
    dispatcher.register_handler("hide_seek_press", [shared](const commands::CommandCall& call) -> commands::Answer {
        AppState& state = *shared->state;
        if (call.window_label != kHideFolderLabel || !state.hiding_away.load()) return nullptr;
        auto cursor = shared->cursor();
        if (!cursor) return nullptr;
        const bool down = call.args.at("down").get<bool>();
        HideSeekMessage message{
            .kind = down ? HideSeekMessage::Kind::press : HideSeekMessage::Kind::press_end,
            .x = cursor->x,
            .y = cursor->y,
            .scale = down && call.window ? window_scale_or_one(*call.window) : 1.0,
            .at = shared->clock.mono_now(),
        };
        if (auto channel = state.hide_seek_tx) channel->send(message);
        return nullptr;
    });
}

}  // namespace zephlin
