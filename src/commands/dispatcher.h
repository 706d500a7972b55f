#pragma once
// The page command dispatcher: the one invoke handler the program gives the shell. It knows
// the program's 43 commands, extracts each command's named arguments strictly, applies the
// window and shutdown guards, and hands the call to the handler that the module doing the
// command's work registered. A command without a registered handler is "not found".
//
// Synchronous commands run on the main thread, one at a time. The two asynchronous ones
// (`set_handover_stage`, `refresh_referral_merit`) run off it and answer from there; their
// handlers may block (post to the main thread and wait, or wait for the network). Each has a
// worker of its own, so a slow merit refresh never holds up a stage request.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.h"
#include "shell/shell.h"

namespace zephlin::commands {

enum class ArgKind {
    Text,
    OptionalText,
    Bool,
    OptionalBool,
    U32,
    U64,
    Any,
    SkinEnvelope,    // {"format", "payload", "signature"}: texts, all required
    Point,           // {"x", "y"} signed 32-bit, or [x, y]
    OptionalStageSpec,  // {"padLeftRatio", "padRightRatio", "widthRatio", "entrySide"} or a 4-array
    FishEvent,       // "tap" or "swat"
};

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
};

// What a window outside a command's `admits` gets.
enum class Refusal {
    Forbidden,         // rejects "forbidden"
    SettingsOnly,      // rejects the text of require_settings_window
    InviteOrSettings,  // rejects the text of require_invite_or_settings
    HandoverMainOnly,  // rejects "Handover stage is main-window only"
    RejectNull,        // rejects with null
    AnswerFalse,       // answers false
    AnswerNull,        // answers null, nothing done
};

struct CommandSpec {
    std::string_view name;
    std::vector<ArgSpec> args;
    std::vector<std::string_view> admits;  // empty: every window
    Refusal refusal = Refusal::Forbidden;
    bool shutdown_guard = false;  // refused the same way while the program shuts down
    bool asynchronous = false;
};

// The 43 commands in match order.
const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(std::string_view name);

inline constexpr std::string_view kSettingsWindowOnly = "\xE6\xAD\xA4\xE6\x93\x8D\xE4\xBD\x9C\xE4\xBB\x85\xE5\x9C\xA8"
                                                        "\xE8\xAE\xBE\xE7\xBD\xAE\xE7\xAA\x97\xE5\x8F\xA3\xE5\x8F\xAF\xE7\x94\xA8";  // 此操作仅在设置窗口可用
inline constexpr std::string_view kInviteOrSettingsOnly = "Invite or settings window only";
inline constexpr std::string_view kHandoverMainOnly = "Handover stage is main-window only";

std::expected<void, std::string> require_settings_window(std::string_view label);
std::expected<void, std::string> require_invite_or_settings(std::string_view label);

// A command's answer or error value: a JSON value, or JSON text already written (records keep
// their declaration order through RecordWriter).
class AnswerValue {
public:
    template <class T>
        requires std::constructible_from<Json, T>
    AnswerValue(T&& value) : text_(shell::Reply::to_text(Json(std::forward<T>(value)))) {}
    static AnswerValue json_text(std::string text) {
        AnswerValue v(nullptr);
        v.text_ = std::move(text);
        return v;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

using Answer = std::expected<AnswerValue, AnswerValue>;

// One call as a handler sees it: arguments checked and normalised (every declared key is
// present; an absent optional is null; a Point is {"x","y"}; a StageSpec is an object).
struct CommandCall {
    std::string_view name;
    std::string window_label;
    std::shared_ptr<shell::ShellWindow> window;
    Json args;
};

using Handler = std::function<Answer(const CommandCall&)>;

// Extracts a command's arguments; the error is the shell message the page gets.
std::expected<Json, std::string> extract_arguments(const CommandSpec& spec, const Json& args);

class Dispatcher {
public:
    // `shutting_down` tells whether the program is shutting down (the shared state is made by
    // setup, after the dispatcher: answer false until it exists).
    explicit Dispatcher(std::function<bool()> shutting_down);
    // The same over a flag that outlives the dispatcher.
    explicit Dispatcher(const std::atomic<bool>& shutting_down)
        : Dispatcher([&shutting_down] { return shutting_down.load(); }) {}
    ~Dispatcher();  // waits for running tasks; queued ones are dropped unanswered
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Registered by the module that does the command's work; any thread. Panics for a name
    // the table does not know.
    void register_handler(std::string_view name, Handler handler);
    bool has_handler(std::string_view name) const;

    // The shell's invoke hook: false when the name is not a command. Arguments and guards are
    // checked whether or not a handler is registered; an admitted call without one is
    // rejected "Command {} not found".
    bool dispatch(shell::Invocation& invocation);

    // For the shell: `[&](auto& call) { return dispatcher.dispatch(call); }`.
    std::function<bool(shell::Invocation&)> hook() {
        return [this](shell::Invocation& call) { return dispatch(call); };
    }

private:
    // One worker and its queue for one asynchronous command.
    struct Lane {
        std::deque<std::function<void()>> tasks;
        std::thread worker;
    };

    void run(const CommandSpec& spec, shell::Invocation& invocation) const;
    Handler handler_for(std::string_view name) const;
    void post_task(const CommandSpec& spec, std::function<void()> task);
    void worker_loop(Lane& lane);

    std::function<bool()> shutting_down_;
    mutable std::mutex handlers_mutex_;
    std::map<std::string, Handler, std::less<>> handlers_;

    std::mutex tasks_mutex_;
    std::condition_variable tasks_ready_;
    std::map<std::string_view, Lane> lanes_;  // by command name; fixed after construction
    bool stopping_ = false;
};

}  // namespace zephlin::commands
