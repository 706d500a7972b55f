#include "shell/shell.h"

#include <random>

#include "base/panic.h"
#include "shell/bridge_script.h"

namespace zephlin::shell {

namespace {

std::string make_invoke_key() {
    std::random_device device;
    std::string key;
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) key += kHex[device() & 15];
    return key;
}

std::string to_json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string type_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        default: return "a number";
    }
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

}  // namespace

// ---- Reply ----

bool ShellLifeline::run_on_main(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex);
        if (!shell) return false;
        if (!shell->on_main_thread()) {
            shell->post(std::move(fn));
            return true;
        }
    }
    // On the main thread, which is the only one that destroys the shell.
    fn();
    return true;
}

struct Reply::State {
    std::shared_ptr<ShellLifeline> lifeline;
    std::weak_ptr<ShellWindow> window;
    uint64_t generation = 0;
    uint64_t id = 0;
    std::atomic<bool> answered{false};
};

bool Reply::answered() const { return state_ && state_->answered.load(); }

std::string Reply::to_text(const Json& value) { return to_json_text(value); }

void Reply::answer(bool ok, std::string json) const {
    if (!state_ || state_->answered.exchange(true)) return;
    auto state = state_;
    state->lifeline->run_on_main([state, ok, json = std::move(json)] {
        std::lock_guard lock(state->lifeline->mutex);
        if (state->lifeline->shell) state->lifeline->shell->settle(state->window, state->generation, state->id, ok, json);
    });
}

// ---- ShellWindow ----

void ShellWindow::run(std::function<void(ShellWindow&)> op) {
    lifeline_->run_on_main([self = weak_from_this(), op = std::move(op)] {
        if (auto window = self.lock(); window && window->window_) op(*window);
    });
}

void ShellWindow::show() { run([](ShellWindow& w) { w.window_->show(); }); }
void ShellWindow::hide() { run([](ShellWindow& w) { w.window_->hide(); }); }
void ShellWindow::close() { run([](ShellWindow& w) { w.window_->close(); }); }
void ShellWindow::set_inner_size(double width, double height) {
    run([=](ShellWindow& w) { w.window_->set_inner_size(width, height); });
}
void ShellWindow::set_outer_position(double x, double y) {
    run([=](ShellWindow& w) { w.window_->set_outer_position(x, y); });
}
void ShellWindow::set_outer_rect(platform::Rect rect) { run([=](ShellWindow& w) { w.window_->set_outer_rect(rect); }); }
void ShellWindow::set_always_on_top(bool on) { run([=](ShellWindow& w) { w.window_->set_always_on_top(on); }); }
void ShellWindow::set_ignore_cursor_events(bool ignore) {
    run([=](ShellWindow& w) { w.window_->set_ignore_cursor_events(ignore); });
}
void ShellWindow::set_zoom(double zoom) { run([=](ShellWindow& w) { w.window_->set_zoom(zoom); }); }
void ShellWindow::set_title(std::string title) {
    run([title = std::move(title)](ShellWindow& w) { w.window_->set_title(title); });
}
void ShellWindow::focus() { run([](ShellWindow& w) { w.window_->focus(); }); }
void ShellWindow::unminimize() { run([](ShellWindow& w) { w.window_->unminimize(); }); }
void ShellWindow::set_event_handler(std::function<void(ShellWindow&, const platform::WindowEvent&)> handler) {
    event_handler_ = std::move(handler);
}
void ShellWindow::start_dragging() { run([](ShellWindow& w) { w.window_->begin_move_drag(); }); }

void ShellWindow::evaluate(std::string script) {
    run([script = std::move(script)](ShellWindow& w) mutable { w.evaluate_now(std::move(script)); });
}

// A page that never becomes ready (no web engine, a broken page) must not grow the queue
// without bound; the oldest scripts go first.
constexpr size_t kMaxQueuedScripts = 1024;

void ShellWindow::evaluate_now(std::string script) {
    if (!window_) return;
    if (ready_) {
        window_->evaluate_script(script);
        return;
    }
    if (queued_scripts_.size() == kMaxQueuedScripts) queued_scripts_.pop_front();
    queued_scripts_.push_back(std::move(script));
}

void ShellWindow::page_ready() {
    ready_ = true;
    while (!queued_scripts_.empty() && window_) {
        std::string script = std::move(queued_scripts_.front());
        queued_scripts_.pop_front();
        window_->evaluate_script(script);
    }
}

void ShellWindow::page_load_started() {
    ready_ = false;
    ++page_generation_;
}

platform::WindowState ShellWindow::state() const {
    // The platform window's state is itself a cache safe to read from any thread; once the
    // window is gone it reports "exists: false".
    if (!alive_.load()) return platform::WindowState{.exists = false};
    std::lock_guard lock(window_mutex_);
    if (!window_) return platform::WindowState{.exists = false};
    return window_->state();
}

std::optional<platform::Point> ShellWindow::outer_position() const {
    auto s = state();
    return s.exists ? std::optional(s.outer_position) : std::nullopt;
}
std::optional<platform::Size> ShellWindow::outer_size() const {
    auto s = state();
    return s.exists ? std::optional(s.outer_size) : std::nullopt;
}
std::optional<platform::Size> ShellWindow::inner_size() const {
    auto s = state();
    return s.exists ? std::optional(s.inner_size) : std::nullopt;
}
std::optional<double> ShellWindow::scale_factor() const {
    auto s = state();
    return s.exists ? std::optional(s.scale) : std::nullopt;
}
std::optional<uint64_t> ShellWindow::native_handle() const {
    auto s = state();
    return s.exists && s.native_handle != 0 ? std::optional(s.native_handle) : std::nullopt;
}

// ---- Shell ----

Shell::Shell(std::unique_ptr<platform::Platform> platform, AppContext context, ShellHooks hooks,
             std::filesystem::path web_data_folder)
    : platform_(std::move(platform)),
      context_(std::move(context)),
      hooks_(std::move(hooks)),
      invoke_key_(make_invoke_key()),
      origin_(platform_->page_origin()) {
    lifeline_->shell = this;
    platform_->set_web_data_folder(web_data_folder);
    if (context_.assets) platform_->set_scheme_handler(context_.assets);
    platform_->set_exit_request_handler([this] { request_exit(std::nullopt); });
    platform_->set_menu_handler([this](const std::string& id) {
        if (hooks_.menu_event) hooks_.menu_event(id);
    });
}

Shell::~Shell() {
    {
        // Replies and windows held by other threads do nothing from here on.
        std::lock_guard lock(lifeline_->mutex);
        lifeline_->shell = nullptr;
    }
    // Platform windows go before the platform; their callbacks must not reach a half-gone shell.
    std::map<std::string, std::shared_ptr<ShellWindow>, std::less<>> windows;
    {
        std::lock_guard lock(windows_mutex_);
        windows.swap(windows_);
    }
    for (auto& [label, window] : windows) {
        window->alive_ = false;
        std::unique_ptr<platform::WebWindow> gone;
        {
            std::lock_guard lock(window->window_mutex_);
            gone = std::move(window->window_);
        }
    }
    trays_.clear();
}

int Shell::run() {
    return platform_->run([this] { start(); });
}

void Shell::start() {
    if (started_) return;
    started_ = true;
    for (const WindowSpec& spec : context_.windows) {
        if (!spec.create_at_start) continue;
        if (auto created = create_window(spec); !created) panic("error while building Zephlin: " + created.error());
    }
    if (hooks_.setup) {
        if (auto result = hooks_.setup(*this); !result) panic(result.error());
    }
}

bool Shell::local_page(const std::string& url) const {
    return url.size() > origin_.size() && url.compare(0, origin_.size(), origin_) == 0 && url[origin_.size()] == '/';
}

std::expected<std::shared_ptr<ShellWindow>, std::string> Shell::create_window(const WindowSpec& spec) {
    std::shared_ptr<ShellWindow> window(new ShellWindow(lifeline_, spec.label));
    {
        std::lock_guard lock(windows_mutex_);
        if (windows_.contains(spec.label)) return std::unexpected("a window labelled " + spec.label + " already exists");
        windows_[spec.label] = window;
    }
    platform::WindowOptions options;
    options.label = spec.label;
    options.url = origin_ + "/" + spec.page;
    options.title = spec.title;
    options.width = spec.width;
    options.height = spec.height;
    options.position = spec.position;
    options.centered = spec.centered;
    options.min_width = spec.min_width;
    options.min_height = spec.min_height;
    options.resizable = spec.resizable;
    options.maximizable = spec.maximizable;
    options.minimizable = spec.minimizable;
    options.closable = spec.closable;
    options.decorations = spec.decorations;
    options.transparent = spec.transparent;
    options.shadow = spec.shadow;
    options.dark_title_bar = spec.dark_title_bar;
    options.always_on_top = spec.always_on_top;
    options.unmanaged = spec.unmanaged;
    options.skip_taskbar = spec.skip_taskbar;
    options.visible = spec.visible;
    options.focus_on_show = spec.focus_on_create;
    options.focusable = spec.focusable;
    options.accept_file_drops = spec.file_drops;
    options.zoom = spec.zoom;
    options.backdrop = spec.backdrop;
    options.icon = context_.default_window_icon;
    options.init_script = bridge_script(origin_, invoke_key_, spec.label, platform_->post_message_function_js());

    std::weak_ptr<ShellWindow> weak = window;
    platform::WebWindowHandlers handlers;
    handlers.on_message = [this, weak](const platform::PageMessage& message) {
        if (auto w = weak.lock()) handle_message(w, message);
    };
    handlers.on_page_load_started = [this, weak] {
        if (auto w = weak.lock()) {
            w->page_load_started();
            drop_listeners(w->label());
        }
    };
    handlers.on_event = [this, weak](const platform::WindowEvent& event) {
        if (auto w = weak.lock()) handle_window_event(w, event);
    };
    auto created = platform_->create_window(options, std::move(handlers));
    if (!created) {
        std::lock_guard lock(windows_mutex_);
        windows_.erase(spec.label);
        return std::unexpected(created.error());
    }
    {
        std::lock_guard lock(window->window_mutex_);
        window->window_ = std::move(*created);
    }
    return window;
}

std::shared_ptr<ShellWindow> Shell::window(std::string_view label) const {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

void Shell::post(std::function<void()> fn) { platform_->post(std::move(fn)); }

void Shell::handle_window_event(const std::shared_ptr<ShellWindow>& window, const platform::WindowEvent& event) {
    if (event.kind == platform::WindowEventKind::Destroyed) {
        if (!window->alive_.exchange(false)) return;
        bool last;
        {
            std::lock_guard lock(windows_mutex_);
            windows_.erase(window->label());
            last = windows_.empty();
        }
        drop_listeners(window->label());
        window->queued_scripts_.clear();
        if (window->event_handler_) window->event_handler_(*window, event);
        if (hooks_.window_event) hooks_.window_event(*window, event);
        window->event_handler_ = nullptr;
        // The platform window is inside its own callback: release it once that has returned.
        post([window] {
            std::unique_ptr<platform::WebWindow> gone;
            std::lock_guard lock(window->window_mutex_);
            gone = std::move(window->window_);
        });
        if (last) request_exit(std::nullopt);
        return;
    }
    if (window->event_handler_) window->event_handler_(*window, event);
    if (hooks_.window_event) hooks_.window_event(*window, event);
}

void Shell::handle_message(const std::shared_ptr<ShellWindow>& window, const platform::PageMessage& message) {
    // Anything without this run's key, or from a page outside our scheme, is dropped unanswered.
    if (!local_page(message.page_url)) return;
    // Read strictly: bounded depth, valid UTF-8, no repeated members.
    auto parsed = parse_strict(message.body);
    if (!parsed || !parsed->is_object()) return;
    Json body = std::move(*parsed);
    auto key = body.find("key");
    if (key == body.end() || !key->is_string() || key->get_ref<const std::string&>() != invoke_key_) return;

    if (auto ready = body.find("ready"); ready != body.end()) {
        if (ready->is_boolean() && ready->get<bool>()) window->page_ready();
        return;
    }
    auto id = body.find("id");
    auto name_it = body.find("name");
    if (id == body.end() || !id->is_number_unsigned() || name_it == body.end() || !name_it->is_string()) return;
    std::string name = name_it->get<std::string>();
    Json args = Json::object();
    if (auto a = body.find("args"); a != body.end()) args = std::move(*a);

    auto state = std::make_shared<Reply::State>();
    state->lifeline = lifeline_;
    state->window = window;
    state->generation = window->page_generation_;
    state->id = id->get<uint64_t>();
    Reply reply(state);

    if (!context_.permissions.allows(name, window->label(), true)) {
        reply.reject("Command " + name + " not allowed by ACL");
        return;
    }
    if (is_shell_operation(name)) {
        if (!handle_operation(name, args, *window, reply)) reply.reject("Command " + name + " not found");
        return;
    }
    Invocation invocation{name, std::move(args), window, reply};
    if (!hooks_.invoke || !hooks_.invoke(invocation)) reply.reject("Command " + name + " not found");
}

bool Shell::handle_operation(const std::string& name, const Json& args, ShellWindow& window, const Reply& reply) {
    auto text_arg = [&](const char* key, bool optional) -> std::expected<std::optional<std::string>, std::string> {
        auto it = args.is_object() ? args.find(key) : args.end();
        if (!args.is_object() || it == args.end() || it->is_null()) {
            if (optional) return std::optional<std::string>();
            return std::unexpected("command " + name + " missing required key " + key);
        }
        if (!it->is_string()) return std::unexpected(invalid_args(key, name, "invalid type: " + type_name(*it) + ", expected a string"));
        return std::optional(it->get<std::string>());
    };
    auto id_arg = [&]() -> std::expected<uint64_t, std::string> {
        auto it = args.is_object() ? args.find("id") : args.end();
        if (!args.is_object() || it == args.end()) return std::unexpected("command " + name + " missing required key id");
        if (!it->is_number_unsigned()) return std::unexpected(invalid_args("id", name, "invalid type: " + type_name(*it) + ", expected an unsigned integer"));
        return it->get<uint64_t>();
    };

    if (name == kOpListen) {
        auto event = text_arg("event", false);
        if (!event) return reply.reject(event.error()), true;
        auto target = text_arg("target", true);
        if (!target) return reply.reject(target.error()), true;
        auto id = id_arg();
        if (!id) return reply.reject(id.error()), true;
        listeners_[**event].push_back({window.label(), *id, target->value_or(window.label())});
        reply.resolve(*id);
        return true;
    }
    if (name == kOpUnlisten) {
        auto id = id_arg();
        if (!id) return reply.reject(id.error()), true;
        for (auto& [event, list] : listeners_) {
            std::erase_if(list, [&](const Listener& l) { return l.window == window.label() && l.id == *id; });
        }
        reply.resolve(nullptr);
        return true;
    }
    if (name == kOpEmit || name == kOpEmitTo) {
        auto event = text_arg("event", false);
        if (!event) return reply.reject(event.error()), true;
        Json payload = args.is_object() && args.contains("payload") ? args["payload"] : Json();
        if (name == kOpEmit) {
            emit(**event, payload);
        } else {
            auto target = text_arg("target", false);
            if (!target) return reply.reject(target.error()), true;
            emit_to(**target, **event, payload);
        }
        reply.resolve(nullptr);
        return true;
    }
    if (name == kOpStartDragging) {
        window.start_dragging();
        reply.resolve(nullptr);
        return true;
    }
    if (name == kOpCloseWindow) {
        reply.resolve(nullptr);
        // After the page's message has been handled: the view is inside its own callback now.
        post([w = window.weak_from_this()] {
            if (auto self = w.lock()) self->close();
        });
        return true;
    }
    return false;
}

void Shell::drop_listeners(const std::string& window) {
    for (auto& [event, list] : listeners_) {
        std::erase_if(list, [&](const Listener& l) { return l.window == window; });
    }
}

void Shell::deliver(std::optional<std::string> target, const std::string& event, const std::string& payload_json) {
    auto it = listeners_.find(event);
    if (it == listeners_.end() || it->second.empty()) return;
    std::map<std::string, Json> ids_by_window;
    for (const Listener& listener : it->second) {
        if (target && listener.target != *target) continue;
        auto& ids = ids_by_window[listener.window];
        if (ids.is_null()) ids = Json::array();
        ids.push_back(listener.id);
    }
    for (auto& [label, ids] : ids_by_window) {
        auto window = this->window(label);
        if (!window) continue;
        window->evaluate_now(event_script(ids.dump(), event, target.value_or(label), payload_json));
    }
}

void Shell::emit(std::string_view event, const Json& payload) { emit_json_text(event, to_json_text(payload)); }

void Shell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
    emit_to_json_text(label, event, to_json_text(payload));
}

void Shell::emit_json_text(std::string_view event, std::string payload_json) {
    if (on_main_thread()) return deliver(std::nullopt, std::string(event), payload_json);
    post([this, event = std::string(event), payload_json = std::move(payload_json)] {
        deliver(std::nullopt, event, payload_json);
    });
}

void Shell::emit_to_json_text(std::string_view label, std::string_view event, std::string payload_json) {
    if (on_main_thread()) return deliver(std::string(label), std::string(event), payload_json);
    post([this, label = std::string(label), event = std::string(event), payload_json = std::move(payload_json)] {
        deliver(label, event, payload_json);
    });
}

void Shell::evaluate(std::string_view label, std::string script) {
    if (on_main_thread()) {
        if (auto w = window(label)) w->evaluate_now(std::move(script));
        return;
    }
    post([this, label = std::string(label), script = std::move(script)]() mutable {
        if (auto w = window(label)) w->evaluate_now(std::move(script));
    });
}

void Shell::settle(const std::weak_ptr<ShellWindow>& weak, uint64_t generation, uint64_t id, bool ok, const std::string& json) {
    auto window = weak.lock();
    if (!window || !window->exists() || window->page_generation_ != generation) return;
    window->evaluate_now(settle_script(id, ok, json));
}

void Shell::request_exit(std::optional<int> code) {
    // Always through the queue, so that a handler asking to exit is never re-entered.
    post([this, code] { handle_exit_request(code); });
}

void Shell::handle_exit_request(std::optional<int> code) {
    ExitRequest request{code};
    if (hooks_.exit_requested) hooks_.exit_requested(request);
    if (!request.prevented) platform_->quit(code.value_or(0));
}

std::expected<platform::TrayIcon*, std::string> Shell::create_tray(const platform::TrayOptions& options,
                                                                   std::function<void(const platform::TrayEvent&)> on_event) {
    if (trays_.contains(options.id)) return std::unexpected("a tray icon with id " + options.id + " already exists");
    auto created = platform_->create_tray(options, std::move(on_event));
    if (!created) return std::unexpected(created.error());
    auto* tray = created->get();
    trays_[options.id] = std::move(*created);
    return tray;
}

platform::TrayIcon* Shell::tray(std::string_view id) {
    auto it = trays_.find(id);
    return it == trays_.end() ? nullptr : it->second.get();
}

void Shell::popup_menu(ShellWindow& window, const platform::Menu& menu) {
    if (auto* w = window.platform_window()) platform_->popup_menu(*w, menu);
}

}  // namespace zephlin::shell
