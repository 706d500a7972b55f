#include "desktop/handover_stage_shell.h"

#include <algorithm>
#include <future>

#include "app/app_handle.h"
#include "base/log.h"
#include "commands/dispatcher.h"
#include "desktop/desktop_placement.h"
#include "desktop/handover_audio.h"
#include "shell/shell.h"

namespace zephlin {

ShellStageWindow::ShellStageWindow(shell::Shell& shell, std::shared_ptr<shell::ShellWindow> window)
    : shell_(shell), window_(std::move(window)) {}

bool ShellStageWindow::visible() { return window_ && window_->exists() && window_->is_visible(); }

std::expected<PhysicalRect, std::string> ShellStageWindow::outer_rect() {
    auto position = window_ ? window_->outer_position() : std::nullopt;
    auto size = window_ ? window_->outer_size() : std::nullopt;
    if (!position || !size) return std::unexpected(std::string("the cat window's place cannot be read"));
    return PhysicalRect{position->x, position->y, uint32_t(std::max(0, size->width)),
                        uint32_t(std::max(0, size->height))};
}

std::optional<platform::Rect> ShellStageWindow::work_area() {
    auto rect = outer_rect();
    if (!rect) return std::nullopt;
    // The monitor holding the window is the one it overlaps most.
    const int64_t left = rect->x, top = rect->y, right = left + rect->width, bottom = top + rect->height;
    std::optional<platform::Rect> best;
    int64_t best_area = 0;
    for (const DisplayInfo& d : list_displays(shell_.displays())) {
        int64_t w = std::min<int64_t>(right, d.monitor.right) - std::max<int64_t>(left, d.monitor.left);
        int64_t h = std::min<int64_t>(bottom, d.monitor.bottom) - std::max<int64_t>(top, d.monitor.top);
        if (w <= 0 || h <= 0) continue;
        if (w * h > best_area) {
            best_area = w * h;
            best = d.work;
        }
    }
    return best;
}

std::expected<void, std::string> ShellStageWindow::set_rect(const PhysicalRect& r) {
    if (!window_ || !window_->exists()) return std::unexpected(std::string("the cat window is gone"));
    window_->set_outer_rect({r.x, r.y, saturate_i32(double(r.x) + r.width), saturate_i32(double(r.y) + r.height)});
    return {};
}

void interrupt_main_window_stage(shell::Shell& shell, AppHandle& app) {
    auto state = app.managed_state();
    if (!state) {
        app.emit("handover-stage-interrupted", "null");
        return;
    }
    auto window = shell.window("main");
    std::optional<ShellStageWindow> stage;
    if (window && window->exists()) stage.emplace(shell, window);
    interrupt_handover_stage(stage ? &*stage : nullptr, *state, app, append_update_log);
}

namespace {

inline constexpr std::string_view kStageInterrupted = "Handover stage request interrupted";

commands::Answer set_handover_stage(shell::Shell& shell, AppHandle& app, const commands::CommandCall& call) {
    if (call.window_label != "main") return std::unexpected(commands::AnswerValue(std::string(commands::kHandoverMainOnly)));
    StageRequest request;
    request.active = call.args["active"].get<bool>();
    request.prepare = call.args["prepare"].is_boolean() && call.args["prepare"].get<bool>();
    request.expected = stage_spec_from_json(call.args["expected"]);

    // The main thread answers through the promise; a task dropped unrun breaks it.
    auto reply = std::make_shared<std::promise<StageReply>>();
    std::future<StageReply> answer = reply->get_future();
    shell.post([&shell, &app, window = call.window, request, reply]() {
        auto state = app.managed_state();
        if (!state) return;
        ShellStageWindow stage(shell, window);
        reply->set_value(place_handover_stage(stage, *state, request));
    });
    reply.reset();
    // The exit may stop the main loop with the task still queued: no answer comes then.
    auto state = app.managed_state();
    while (answer.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready)
        if (state && state->shutting_down.load()) return std::unexpected(commands::AnswerValue(std::string(kStageInterrupted)));
    StageReply result;
    try {
        result = answer.get();
    } catch (const std::future_error&) {
        return std::unexpected(commands::AnswerValue(std::string(kStageInterrupted)));
    }
    if (auto* spec = std::get_if<StageSpec>(&result)) return commands::AnswerValue::json_text(stage_spec_json(*spec));
    if (auto* error = std::get_if<std::string>(&result)) return std::unexpected(commands::AnswerValue(*error));
    return commands::AnswerValue(nullptr);
}

commands::Answer handover_audio_read(AppHandle& app, const commands::CommandCall& call) {
    if (call.window_label != "main" && call.window_label != "settings")
        return std::unexpected(commands::AnswerValue(std::string("forbidden")));
    auto state = app.managed_state();
    if (!state) return std::unexpected(commands::AnswerValue(std::string("read")));
    // The Settings lock is held while the clip is read, so an upload cannot swap it midway.
    auto settings = state->shared_settings->read();
    if (!settings->shiftHandoverAudio) return std::unexpected(commands::AnswerValue(std::string("read")));
    auto url = read_handover_audio(state->settings_path.parent_path(), *settings->shiftHandoverAudio);
    if (!url) return std::unexpected(commands::AnswerValue(url.error()));
    return commands::AnswerValue(std::move(*url));
}

}  // namespace

void register_handover_commands(commands::Dispatcher& dispatcher, shell::Shell& shell, AppHandle& app) {
    dispatcher.register_handler("set_handover_stage", [&shell, &app](const commands::CommandCall& call) {
        return set_handover_stage(shell, app, call);
    });
    dispatcher.register_handler("handover_audio_read",
                                [&app](const commands::CommandCall& call) { return handover_audio_read(app, call); });
}

}  // namespace zephlin
