#include "commands/workshop_commands.h"

#include "base/ascii.h"
#include "base/system_services.h"
#include "commands/dispatcher.h"
#include "skins/workshop_events.h"

namespace zephlin {

namespace {

using commands::Answer;
using commands::AnswerValue;
using commands::CommandCall;

Answer reject(std::string text) { return std::unexpected(AnswerValue(std::move(text))); }

// The window guard, the lock and the folder, then `work(folder)` under the lock.
template <class Work>
Answer in_library(const CommandCall& call, Work work) {
    if (auto guard = commands::require_settings_window(call.window_label); !guard) return reject(guard.error());
    std::lock_guard lock(workshop_lock());
    auto folder = workshop_skins_dir();
    if (!folder) return reject(folder.error());
    return work(*folder);
}

bool names_pack(const Selection& selection, std::string_view id) {
    return selection.skinId && ascii_iequals(*selection.skinId, id);
}

}  // namespace

void register_workshop_commands(commands::Dispatcher& dispatcher, AppHandle& app) {
    dispatcher.register_handler("import_workshop_skin", [&app](const CommandCall& call) {
        return in_library(call, [&](const std::filesystem::path& folder) -> Answer {
            auto meta = store_workshop_skin(folder, call.args.at("jsonText").get<std::string>());
            if (!meta) return reject(meta.error());
            auto selection = read_workshop_selection(folder);
            if (!selection) return reject(selection.error());
            bool worn = names_pack(*selection, meta->id);
            if (auto b = broadcast_workshop_state(app, folder, worn, worn); !b) return reject(b.error());
            return AnswerValue::json_text(serialize_workshop_skin_meta(*meta));
        });
    });
    dispatcher.register_handler("list_workshop_skins", [](const CommandCall& call) {
        return in_library(call, [&](const std::filesystem::path& folder) -> Answer {
            auto list = list_workshop_skins(folder);
            if (!list) return reject(list.error());
            std::string out = "[";
            for (size_t i = 0; i < list->size(); ++i) out += (i ? "," : "") + serialize_workshop_skin_meta((*list)[i]);
            return AnswerValue::json_text(out + "]");
        });
    });
    dispatcher.register_handler("get_active_workshop_state", [](const CommandCall& call) -> Answer {
        if (call.window_label != "main" && call.window_label != "hide-folder")
            if (auto guard = commands::require_settings_window(call.window_label); !guard) return reject(guard.error());
        auto state = read_active_workshop_state();
        if (!state) return reject(state.error());
        return AnswerValue::json_text(serialize_active_workshop_state(*state));
    });
    auto set_active = [&app](const CommandCall& call, std::optional<std::string> id) {
        return in_library(call, [&](const std::filesystem::path& folder) -> Answer {
            if (auto applied = apply_workshop_selection(folder, id); !applied) return reject(applied.error());
            if (auto b = broadcast_workshop_state(app, folder, true, true); !b) return reject(b.error());
            return nullptr;
        });
    };
    dispatcher.register_handler("apply_workshop_skin", [set_active](const CommandCall& call) {
        const Json& id = call.args.at("id");
        return set_active(call, id.is_string() ? std::optional(id.get<std::string>()) : std::nullopt);
    });
    dispatcher.register_handler("clear_workshop_skin",
                                [set_active](const CommandCall& call) { return set_active(call, std::nullopt); });
    dispatcher.register_handler("delete_workshop_skin", [&app](const CommandCall& call) {
        return in_library(call, [&](const std::filesystem::path& folder) -> Answer {
            std::string id = call.args.at("id").get<std::string>();
            auto selection = read_workshop_selection(folder);
            if (!selection) return reject(selection.error());
            bool worn = names_pack(*selection, id);
            auto path = workshop_skin_path(folder, id);
            if (!path) return reject(path.error());
            selection = read_workshop_selection(folder);
            if (!selection) return reject(selection.error());
            if (auto removed = remove_file_if_exists(*path); !removed) return reject(removed.error());
            if (names_pack(*selection, id)) {
                selection->skinId.reset();
                if (auto w = write_workshop_selection(folder, *selection); !w) return reject(w.error());
            }
            if (auto b = broadcast_workshop_state(app, folder, worn, worn); !b) return reject(b.error());
            return nullptr;
        });
    });
    dispatcher.register_handler("import_workshop_keyboard", [&app](const CommandCall& call) {
        return in_library(call, [&](const std::filesystem::path& folder) -> Answer {
            auto keyboard = store_workshop_keyboard(folder, call.args.at("jsonText").get<std::string>());
            if (!keyboard) return reject(keyboard.error());
            if (auto b = broadcast_workshop_state(app, folder, false, true); !b) return reject(b.error());
            return AnswerValue::json_text(serialize_workshop_keyboard(*keyboard));
        });
    });
    dispatcher.register_handler("clear_workshop_keyboard", [&app](const CommandCall& call) {
        return in_library(call, [&](const std::filesystem::path& folder) -> Answer {
            auto selection = read_workshop_selection(folder);
            if (!selection) return reject(selection.error());
            selection->suppressKeyboard = true;
            if (auto w = write_workshop_selection(folder, *selection); !w) return reject(w.error());
            if (auto r = remove_file_if_exists(folder / std::string(kActiveKeyboardFileName)); !r)
                return reject(r.error());
            if (auto b = broadcast_workshop_state(app, folder, false, true); !b) return reject(b.error());
            return nullptr;
        });
    });
    dispatcher.register_handler("open_workshop_url", [](const CommandCall& call) -> Answer {
        if (auto guard = commands::require_settings_window(call.window_label); !guard) return reject(guard.error());
        open_with_shell(workshop_page_url());
        return nullptr;
    });
}

}  // namespace zephlin
