#include "commands/dispatcher.h"

#include <limits>

#include "base/panic.h"

namespace zephlin::commands {

namespace {

using K = ArgKind;
using R = Refusal;

std::vector<CommandSpec> make_table() {
    const std::vector<std::string_view> settings{"settings"};
    const std::vector<std::string_view> invite_settings{"invite", "settings"};
    const std::vector<std::string_view> main_settings{"main", "settings"};
    const std::vector<std::string_view> main_only{"main"};
    const std::vector<std::string_view> stats{"stats"};
    return {
        {"import_workshop_skin", {{"jsonText", K::Text}}, settings, R::SettingsOnly},
        {"list_workshop_skins", {}, settings, R::SettingsOnly},
        {"get_active_workshop_state", {}, {"main", "hide-folder", "settings"}, R::SettingsOnly},
        {"apply_workshop_skin", {{"id", K::OptionalText}}, settings, R::SettingsOnly},
        {"delete_workshop_skin", {{"id", K::Text}}, settings, R::SettingsOnly},
        {"clear_workshop_skin", {}, settings, R::SettingsOnly},
        {"import_workshop_keyboard", {{"jsonText", K::Text}}, settings, R::SettingsOnly},
        {"clear_workshop_keyboard", {}, settings, R::SettingsOnly},
        {"open_workshop_url", {}, settings, R::SettingsOnly},
        {"cat_fish_contact",
         {{"event", K::FishEvent}, {"pid", K::U32}, {"peckSeq", K::U64}, {"at", K::Point}},
         main_only, R::AnswerFalse, true},
        {"set_tray_icon", {{"dataUrl", K::Text}}, {}},
        {"hide_seek_ready", {}, {"hide-folder", "hide-prints"}, R::AnswerNull},
        {"hide_seek_press", {{"down", K::Bool}}, {"hide-folder"}, R::AnswerNull},
        {"show_menu", {}, {}},
        {"renderer_ready", {}, {}},
        {"install_skin", {{"envelope", K::SkinEnvelope}}, {}},
        {"open_shop", {}, {}},
        {"exit_animation_done", {}, {}},
        {"get_referral_info", {}, invite_settings, R::InviteOrSettings},
        {"refresh_referral_merit", {}, invite_settings, R::InviteOrSettings, false, true},
        {"set_merit_glow_enabled", {{"enabled", K::Bool}}, invite_settings, R::InviteOrSettings},
        {"set_referral_nudge_off", {{"enabled", K::Bool}}, invite_settings, R::InviteOrSettings},
        {"open_referral_settings", {}, main_only, R::AnswerNull},
        {"open_referral_showcase", {}, invite_settings, R::InviteOrSettings},
        {"record_referral_pet", {}, main_only, R::AnswerNull},
        {"my_stats", {}, stats, R::RejectNull},
        {"set_leaderboard", {{"join", K::Bool}}, stats, R::RejectNull},
        {"open_leaderboard", {}, stats, R::AnswerNull},
        {"open_cat_name", {}, stats, R::AnswerNull},
        {"cat_name_config", {}, {"name"}, R::RejectNull},
        {"set_cat_name", {{"name", K::Text}, {"autostart", K::OptionalBool}}, {"name", "settings"}, R::Forbidden},
        {"settings_get", {}, settings, R::Forbidden},
        {"settings_fish_connected", {}, settings, R::Forbidden},
        {"settings_action", {{"id", K::Text}}, settings, R::Forbidden, true},
        {"settings_set", {{"key", K::Text}, {"value", K::Any}}, settings, R::Forbidden, true},
        {"open_news_settings", {}, main_only, R::AnswerNull},
        {"set_handover_stage",
         {{"active", K::Bool}, {"prepare", K::OptionalBool}, {"expected", K::OptionalStageSpec}},
         main_only, R::HandoverMainOnly, false, true},
        {"handover_audio_read", {}, main_settings, R::Forbidden},
        {"mystery_box_state", {}, main_settings, R::Forbidden},
        {"mystery_box_open", {}, main_settings, R::Forbidden, true},
        {"mystery_box_toggle_equip", {{"itemId", K::Text}}, main_settings, R::Forbidden, true},
        {"wallet_get_state", {}, main_settings, R::Forbidden},
        {"mystery_box_open_tier", {{"tier", K::Text}}, main_settings, R::Forbidden, true},
    };
}

// ---- argument extraction: texts in the style of the shell's JSON reader ----

std::string unexpected_text(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + format_double(v.get<double>()) + "`";
        case Json::value_t::string: return "string " + shell::Reply::to_text(v);
        case Json::value_t::array: return "sequence";
        default: return "map";
    }
}

std::string invalid_type(const Json& v, std::string_view expected) {
    return "invalid type: " + unexpected_text(v) + ", expected " + std::string(expected);
}

template <class T>
std::expected<Json, std::string> integer(const Json& v, std::string_view expected) {
    if (v.is_number_unsigned()) {
        uint64_t n = v.get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
            return std::unexpected("invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(expected));
        }
        return Json(static_cast<T>(n));
    }
    if (v.is_number_integer()) {
        int64_t n = v.get<int64_t>();
        if (n < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
            (n > 0 && static_cast<uint64_t>(n) > static_cast<uint64_t>(std::numeric_limits<T>::max()))) {
            return std::unexpected("invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(expected));
        }
        return Json(static_cast<T>(n));
    }
    return std::unexpected(invalid_type(v, expected));
}

std::expected<Json, std::string> number(const Json& v) {
    if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
    return Json(v.get<double>());
}

std::expected<Json, std::string> point(const Json& v) {
    Json x, y;
    if (v.is_object()) {
        if (!v.contains("x")) return std::unexpected(std::string("missing field `x`"));
        if (!v.contains("y")) return std::unexpected(std::string("missing field `y`"));
        x = v["x"];
        y = v["y"];
    } else if (v.is_array()) {
        if (v.size() != 2) return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected struct Point with 2 elements");
        x = v[0];
        y = v[1];
    } else {
        return std::unexpected(invalid_type(v, "struct Point"));
    }
    auto px = integer<int32_t>(x, "i32");
    if (!px) return std::unexpected(px.error());
    auto py = integer<int32_t>(y, "i32");
    if (!py) return std::unexpected(py.error());
    return Json{{"x", *px}, {"y", *py}};
}

std::expected<Json, std::string> skin_envelope(const Json& v) {
    if (!v.is_object()) return std::unexpected(invalid_type(v, "struct SkinEnvelope"));
    Json out = Json::object();
    for (const char* field : {"format", "payload", "signature"}) {
        auto it = v.find(field);
        if (it == v.end()) return std::unexpected(std::string("missing field `") + field + "`");
        if (!it->is_string()) return std::unexpected(invalid_type(*it, "a string"));
        out[field] = *it;
    }
    return out;
}

std::expected<Json, std::string> entry_side(const Json& v) {
    std::string side;
    if (v.is_string()) {
        side = v.get<std::string>();
    } else if (v.is_object() && v.size() == 1) {
        auto it = v.begin();
        if (!it.value().is_null()) return std::unexpected(invalid_type(it.value(), "unit variant"));
        side = it.key();
    } else {
        return std::unexpected(invalid_type(v, "enum EntrySide"));
    }
    if (side != "left" && side != "right") {
        return std::unexpected("unknown variant `" + side + "`, expected `left` or `right`");
    }
    return Json(side);
}

std::expected<Json, std::string> stage_spec(const Json& v) {
    static constexpr const char* kFields[] = {"padLeftRatio", "padRightRatio", "widthRatio", "entrySide"};
    Json parts[4];
    if (v.is_object()) {
        for (int i = 0; i < 4; ++i) {
            auto it = v.find(kFields[i]);
            if (it == v.end()) return std::unexpected(std::string("missing field `") + kFields[i] + "`");
            parts[i] = *it;
        }
    } else if (v.is_array()) {
        if (v.size() != 4) return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected struct StageSpec with 4 elements");
        for (int i = 0; i < 4; ++i) parts[i] = v[i];
    } else {
        return std::unexpected(invalid_type(v, "struct StageSpec"));
    }
    Json out = Json::object();
    for (int i = 0; i < 3; ++i) {
        auto n = number(parts[i]);
        if (!n) return std::unexpected(n.error());
        out[kFields[i]] = *n;
    }
    auto side = entry_side(parts[3]);
    if (!side) return std::unexpected(side.error());
    out["entrySide"] = *side;
    return out;
}

std::expected<Json, std::string> extract_one(ArgKind kind, const Json& v) {
    switch (kind) {
        case K::Text:
        case K::OptionalText:
            if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
            return v;
        case K::Bool:
        case K::OptionalBool:
            if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
            return v;
        case K::U32: return integer<uint32_t>(v, "u32");
        case K::U64: return integer<uint64_t>(v, "u64");
        case K::Any: return v;
        case K::SkinEnvelope: return skin_envelope(v);
        case K::Point: return point(v);
        case K::OptionalStageSpec: return stage_spec(v);
        case K::FishEvent:
            if (!v.is_string()) return std::unexpected(invalid_type(v, "enum FishEvent"));
            if (v != "tap" && v != "swat") {
                return std::unexpected("unknown variant `" + v.get<std::string>() + "`, expected `tap` or `swat`");
            }
            return v;
    }
    return std::unexpected(std::string("unknown argument kind"));
}

bool optional_kind(ArgKind kind) {
    return kind == K::OptionalText || kind == K::OptionalBool || kind == K::OptionalStageSpec;
}

// What a refused window gets.
Answer refusal_answer(Refusal refusal) {
    switch (refusal) {
        case R::Forbidden: return std::unexpected(AnswerValue("forbidden"));
        case R::SettingsOnly: return std::unexpected(AnswerValue(kSettingsWindowOnly));
        case R::InviteOrSettings: return std::unexpected(AnswerValue(kInviteOrSettingsOnly));
        case R::HandoverMainOnly: return std::unexpected(AnswerValue(kHandoverMainOnly));
        case R::RejectNull: return std::unexpected(AnswerValue(nullptr));
        case R::AnswerFalse: return AnswerValue(false);
        case R::AnswerNull: return AnswerValue(nullptr);
    }
    return std::unexpected(AnswerValue("forbidden"));
}

void send(const shell::Reply& reply, const Answer& answer) {
    if (answer) reply.resolve_json_text(answer->text());
    else reply.reject_json_text(answer.error().text());
}

}  // namespace

const std::vector<CommandSpec>& command_table() {
    static const std::vector<CommandSpec> table = make_table();
    return table;
}

const CommandSpec* find_command(std::string_view name) {
    for (const CommandSpec& spec : command_table()) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

std::expected<void, std::string> require_settings_window(std::string_view label) {
    if (label == "settings") return {};
    return std::unexpected(std::string(kSettingsWindowOnly));
}

std::expected<void, std::string> require_invite_or_settings(std::string_view label) {
    if (label == "invite" || label == "settings") return {};
    return std::unexpected(std::string(kInviteOrSettingsOnly));
}

std::expected<Json, std::string> extract_arguments(const CommandSpec& spec, const Json& args) {
    Json out = Json::object();
    for (const ArgSpec& arg : spec.args) {
        const std::string key(arg.key);
        auto it = args.is_object() ? args.find(key) : args.end();
        bool absent = !args.is_object() || it == args.end();
        if (optional_kind(arg.kind) && (absent || it->is_null())) {
            out[key] = nullptr;
            continue;
        }
        if (absent) return std::unexpected("command " + std::string(spec.name) + " missing required key " + key);
        auto value = extract_one(arg.kind, *it);
        if (!value) {
            return std::unexpected("invalid args `" + key + "` for command `" + std::string(spec.name) + "`: " + value.error());
        }
        out[key] = std::move(*value);
    }
    return out;
}

Dispatcher::Dispatcher(std::function<bool()> shutting_down) : shutting_down_(std::move(shutting_down)) {
    for (const CommandSpec& spec : command_table()) {
        if (spec.asynchronous) lanes_[spec.name];
    }
    for (auto& [name, lane] : lanes_) lane.worker = std::thread([this, &lane = lane] { worker_loop(lane); });
}

Dispatcher::~Dispatcher() {
    {
        std::lock_guard lock(tasks_mutex_);
        stopping_ = true;
        // Dropped before they ran: released without an answer.
        for (auto& [name, lane] : lanes_) lane.tasks.clear();
    }
    tasks_ready_.notify_all();
    for (auto& [name, lane] : lanes_) lane.worker.join();
}

void Dispatcher::register_handler(std::string_view name, Handler handler) {
    if (!find_command(name)) panic("no page command is named " + std::string(name));
    std::lock_guard lock(handlers_mutex_);
    handlers_[std::string(name)] = std::move(handler);
}

bool Dispatcher::has_handler(std::string_view name) const {
    std::lock_guard lock(handlers_mutex_);
    return handlers_.contains(name);
}

bool Dispatcher::dispatch(shell::Invocation& invocation) {
    const CommandSpec* spec = find_command(invocation.name);
    if (!spec) return false;
    if (!spec->asynchronous) {
        run(*spec, invocation);
        return true;
    }
    post_task(*spec, [this, spec, invocation]() mutable { run(*spec, invocation); });
    return true;
}

Handler Dispatcher::handler_for(std::string_view name) const {
    std::lock_guard lock(handlers_mutex_);
    auto it = handlers_.find(name);
    return it == handlers_.end() ? Handler() : it->second;
}

void Dispatcher::run(const CommandSpec& spec, shell::Invocation& invocation) const {
    // Every value is extracted before any guard runs.
    auto args = extract_arguments(spec, invocation.args);
    if (!args) {
        invocation.reply.reject(args.error());
        return;
    }
    // The guards are the dispatcher's own: a refused window gets its answer whether or not the
    // module doing the command's work has registered yet.
    const std::string label = invocation.window ? invocation.window->label() : std::string();
    bool admitted = spec.admits.empty() ||
                    std::find(spec.admits.begin(), spec.admits.end(), std::string_view(label)) != spec.admits.end();
    if (!admitted || (spec.shutdown_guard && shutting_down_())) {
        send(invocation.reply, refusal_answer(spec.refusal));
        return;
    }
    Handler handler = handler_for(spec.name);
    if (!handler) {
        invocation.reply.reject("Command " + std::string(spec.name) + " not found");
        return;
    }
    CommandCall call{spec.name, label, invocation.window, std::move(*args)};
    send(invocation.reply, handler(call));
}

void Dispatcher::post_task(const CommandSpec& spec, std::function<void()> task) {
    {
        std::lock_guard lock(tasks_mutex_);
        if (stopping_) return;
        lanes_.at(spec.name).tasks.push_back(std::move(task));
    }
    tasks_ready_.notify_all();
}

void Dispatcher::worker_loop(Lane& lane) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(tasks_mutex_);
            tasks_ready_.wait(lock, [&] { return stopping_ || !lane.tasks.empty(); });
            if (stopping_) return;
            task = std::move(lane.tasks.front());
            lane.tasks.pop_front();
        }
        task();
    }
}

}  // namespace zephlin::commands
