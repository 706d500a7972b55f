#pragma once
// Our webview application shell: windows by label, admission of page calls against the
// permission table, one answer per call, events to every window or to one, scripts evaluated
// in pages, posting to the main thread, exit requests that can be held back, the tray and
// native menus.
//
// Threads: `emit`, `emit_to`, `evaluate`, `post`, `request_exit`, `window` and every
// ShellWindow operation may be called from any thread; none of them waits for the main thread
// and each caller's calls take effect in the order made. Everything else is main-thread only.

#include <atomic>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "platform/platform.h"
#include "shell/app_context.h"

namespace zephlin::shell {

class Shell;
class ShellWindow;

// What handles held by other threads (replies, windows) reach the shell through: once the
// shell is gone they do nothing.
struct ShellLifeline {
    std::mutex mutex;
    Shell* shell = nullptr;
    // Runs `fn` on the main thread: now when called there, else posted. False once the shell is gone.
    bool run_on_main(std::function<void()> fn);
};

// The answer to one page call. Copies share the one answer: the first resolve or reject wins,
// later ones are ignored. Any thread. Dropped without an answer, the page's promise stays
// pending; a page that reloads meanwhile never sees an answer meant for its predecessor.
class Reply {
public:
    Reply() = default;
    void resolve(const Json& value) const { answer(true, to_text(value)); }
    void reject(const Json& error) const { answer(false, to_text(error)); }
    // The same with the value already written as JSON text (records keep their member order).
    void resolve_json_text(std::string json) const { answer(true, std::move(json)); }
    void reject_json_text(std::string json) const { answer(false, std::move(json)); }
    bool answered() const;
    static std::string to_text(const Json& value);

private:
    friend class Shell;
    struct State;
    explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void answer(bool ok, std::string json) const;
    std::shared_ptr<State> state_;
};

// One admitted call of a program command, as handed to the invoke hook.
struct Invocation {
    std::string name;
    Json args;  // what the page passed; normally an object of named arguments
    std::shared_ptr<ShellWindow> window;
    Reply reply;
};

// An exit request: a handler holds it back with `prevent()`.
struct ExitRequest {
    std::optional<int> code;
    bool prevented = false;
    void prevent() { prevented = true; }
};

struct ShellHooks {
    // Runs once on the main thread when the loop is ready and the declared windows exist.
    // An error ends the program.
    std::function<std::expected<void, std::string>(Shell&)> setup;
    // Handles an admitted program command; false when the name is unknown ("not found").
    std::function<bool(Invocation&)> invoke;
    std::function<void(ShellWindow&, const platform::WindowEvent&)> window_event;
    std::function<void(const std::string& id)> menu_event;
    std::function<void(ExitRequest&)> exit_requested;
};

class ShellWindow : public std::enable_shared_from_this<ShellWindow> {
public:
    const std::string& label() const { return label_; }

    // Window operations: any thread. Off the main thread they are posted and then skipped
    // when the window has gone meanwhile.
    void show();
    void hide();
    void close();
    void set_inner_size(double width, double height);  // logical pixels
    void set_outer_position(double x, double y);       // logical pixels
    void set_outer_rect(platform::Rect physical);
    void set_always_on_top(bool on);
    void set_ignore_cursor_events(bool ignore);
    void set_zoom(double zoom);
    void set_title(std::string title);
    void focus();
    void unminimize();
    void start_dragging();
    // Runs a script in the page; queued until the page is ready.
    void evaluate(std::string script);

    // What the main thread last saw; any thread.
    platform::WindowState state() const;
    bool exists() const { return alive_.load(); }
    bool is_visible() const { return state().visible; }
    std::optional<platform::Point> outer_position() const;
    std::optional<platform::Size> outer_size() const;
    std::optional<platform::Size> inner_size() const;
    std::optional<double> scale_factor() const;
    std::optional<uint64_t> native_handle() const;

    // Main thread only: a handler of this window's own events (moves, resizes, close requests,
    // scale changes...), called before the shell's hook for all windows.
    void set_event_handler(std::function<void(ShellWindow&, const platform::WindowEvent&)> handler);

    // Main thread only: the platform window (null once destroyed).
    platform::WebWindow* platform_window() { return window_.get(); }

private:
    friend class Shell;
    ShellWindow(std::shared_ptr<ShellLifeline> lifeline, std::string label)
        : lifeline_(std::move(lifeline)), label_(std::move(label)) {}
    void run(std::function<void(ShellWindow&)> op);
    void evaluate_now(std::string script);
    void page_ready();
    void page_load_started();

    std::shared_ptr<ShellLifeline> lifeline_;
    std::string label_;
    mutable std::mutex window_mutex_;  // guards `window_` for readers on other threads
    std::unique_ptr<platform::WebWindow> window_;
    std::atomic<bool> alive_{true};
    // Main thread only.
    bool ready_ = false;
    uint64_t page_generation_ = 0;
    std::deque<std::string> queued_scripts_;
    std::function<void(ShellWindow&, const platform::WindowEvent&)> event_handler_;
};

class Shell {
public:
    // `web_data_folder`: where pages keep local storage and caches ("<data folder>/webview").
    Shell(std::unique_ptr<platform::Platform> platform, AppContext context, ShellHooks hooks,
          std::filesystem::path web_data_folder);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Runs the event loop until the program exits; returns the exit code.
    int run();
    // What `run` does inside the loop first: create the declared windows, then run setup.
    // Tests on the fake platform call it directly.
    void start();

    // Any thread.
    void emit(std::string_view event, const Json& payload);
    void emit_to(std::string_view label, std::string_view event, const Json& payload);
    // The same with the payload already written as JSON text (records keep their member order).
    void emit_json_text(std::string_view event, std::string payload_json);
    void emit_to_json_text(std::string_view label, std::string_view event, std::string payload_json);
    void evaluate(std::string_view label, std::string script);
    void post(std::function<void()> fn);
    void request_exit(std::optional<int> code = std::nullopt);
    std::shared_ptr<ShellWindow> window(std::string_view label) const;
    bool on_main_thread() const { return platform_->on_main_thread(); }

    // Main thread.
    std::expected<std::shared_ptr<ShellWindow>, std::string> create_window(const WindowSpec& spec);
    std::expected<platform::TrayIcon*, std::string> create_tray(const platform::TrayOptions& options,
                                                                std::function<void(const platform::TrayEvent&)> on_event);
    platform::TrayIcon* tray(std::string_view id);
    void popup_menu(ShellWindow& window, const platform::Menu& menu);
    void message_box(const std::string& caption, const std::string& body) { platform_->message_box(caption, body); }

    platform::Platform& platform() { return *platform_; }
    const platform::Displays& displays() const { return platform_->displays(); }
    const AppContext& context() const { return context_; }
    // The per-run key every page call must carry; only the shell's page interface and tests know it.
    const std::string& invoke_key() const { return invoke_key_; }

private:
    friend class ShellWindow;
    friend class Reply;
    struct Listener {
        std::string window;
        uint64_t id;
        std::string target;  // the label whose events it takes besides app-wide ones
    };

    void handle_message(const std::shared_ptr<ShellWindow>& window, const platform::PageMessage& message);
    void handle_window_event(const std::shared_ptr<ShellWindow>& window, const platform::WindowEvent& event);
    bool handle_operation(const std::string& name, const Json& args, ShellWindow& window, const Reply& reply);
    void deliver(std::optional<std::string> target, const std::string& event, const std::string& payload_json);
    void drop_listeners(const std::string& window);
    void settle(const std::weak_ptr<ShellWindow>& window, uint64_t generation, uint64_t id, bool ok, const std::string& json);
    void handle_exit_request(std::optional<int> code);
    bool local_page(const std::string& url) const;

    std::unique_ptr<platform::Platform> platform_;
    std::shared_ptr<ShellLifeline> lifeline_ = std::make_shared<ShellLifeline>();
    AppContext context_;
    ShellHooks hooks_;
    std::string invoke_key_;
    std::string origin_;
    mutable std::mutex windows_mutex_;
    std::map<std::string, std::shared_ptr<ShellWindow>, std::less<>> windows_;
    // Main thread only.
    std::unordered_map<std::string, std::vector<Listener>> listeners_;  // by event name
    std::map<std::string, std::unique_ptr<platform::TrayIcon>, std::less<>> trays_;
    bool started_ = false;
};

}  // namespace zephlin::shell
