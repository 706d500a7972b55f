#include "desktop/cat_fish_command.h"

#include "commands/dispatcher.h"

namespace zephlin {

void register_cat_fish_contact(commands::Dispatcher& dispatcher, std::shared_ptr<CatFishLinks> links) {
    dispatcher.register_handler("cat_fish_contact", [links](const commands::CommandCall& call) -> commands::Answer {
        // The dispatcher has checked the arguments' kinds and ranges.
        auto action = parse_cat_action(call.args.at("event").get_ref<const std::string&>());
        if (!action) return false;
        ContactRequest request{
            .window_label = call.window_label,
            .event = *action,
            .pid = call.args.at("pid").get<uint32_t>(),
            .peck_seq = call.args.at("peckSeq").get<uint64_t>(),
            .at = PhysicalPoint{call.args.at("at").at("x").get<int32_t>(), call.args.at("at").at("y").get<int32_t>()},
        };
        return cat_fish_contact(*links, request);
    });
}

}  // namespace zephlin
