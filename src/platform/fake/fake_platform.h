#pragma once
// The in-memory platform: deterministic and scriptable. Unit tests drive it directly; the
// program runs on it with --headless or without a display.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fake/fake_audio.h"
#include "platform/fake/fake_desktop_shell.h"
#include "platform/fake/fake_desktop_windows.h"
#include "platform/platform.h"

namespace zephlin::platform {

class FakePlatform;

class FakeWindow : public WebWindow {
public:
    FakeWindow(FakePlatform& platform, WindowOptions options, WebWindowHandlers handlers);
    ~FakeWindow() override;

    void show() override;
    void hide() override;
    void close() override;
    void set_inner_size(double width, double height) override;
    void set_outer_position(double x, double y) override;
    void set_outer_rect(Rect physical) override;
    void set_always_on_top(bool on) override;
    void set_ignore_cursor_events(bool ignore) override;
    void set_zoom(double zoom) override;
    void set_title(const std::string& title) override;
    void focus() override;
    void unminimize() override { ++unminimize_count_; }
    int unminimize_count() const { return unminimize_count_; }
    void begin_move_drag() override;
    void evaluate_script(const std::string& script) override;
    WindowState state() const override;

    // Test side.
    const WindowOptions& options() const { return options_; }
    const std::string& title() const { return title_; }
    std::vector<std::string> evaluated() const;
    void clear_evaluated();
    // A page message, as if the page at `page_url` had posted `body`.
    void post_from_page(const std::string& body, const std::string& page_url);
    void start_page_load();
    // The system moves, resizes or asks to close the window.
    void system_move(Point physical);
    void system_close_request();
    void set_scale(double scale);
    void set_native_handle(uint64_t handle);  // 0 (the default): none can be had
    void end_move_drag();
    int drag_count() const { return drag_count_; }
    int focus_count() const { return focus_count_; }

private:
    void emit(const WindowEvent& event);
    FakePlatform& platform_;
    WindowOptions options_;
    WebWindowHandlers handlers_;
    std::string title_;
    mutable std::mutex mutex_;
    WindowState state_;
    std::vector<std::string> evaluated_;
    int drag_count_ = 0;
    int focus_count_ = 0;
    int unminimize_count_ = 0;
    bool closed_ = false;
};

class FakeTray : public TrayIcon {
public:
    FakeTray(FakePlatform& platform, TrayOptions options, std::function<void(const TrayEvent&)> on_event)
        : platform_(platform), options_(std::move(options)), on_event_(std::move(on_event)) {}
    ~FakeTray() override;
    void set_menu(const Menu& menu) override { options_.menu = menu; }
    void set_tooltip(const std::string& tooltip) override { options_.tooltip = tooltip; }
    void set_icon(const RgbaImage& icon) override { options_.icon = icon; }
    void set_visible(bool visible) override { visible_ = visible; }
    std::optional<Rect> rect() const override { return rect_; }

    const TrayOptions& options() const { return options_; }
    void set_rect(std::optional<Rect> rect) { rect_ = rect; }
    bool visible() const { return visible_; }
    void click(const TrayEvent& event) { if (on_event_) on_event_(event); }

private:
    FakePlatform& platform_;
    TrayOptions options_;
    std::function<void(const TrayEvent&)> on_event_;
    bool visible_ = true;
    std::optional<Rect> rect_;
};

class FakeDisplays : public Displays {
public:
    FakeDisplays();
    std::vector<Monitor> monitors() const override;
    std::optional<Point> cursor_position() const override;
    void set_monitors(std::vector<Monitor> monitors);
    void set_cursor(std::optional<Point> cursor);

private:
    mutable std::mutex mutex_;
    std::vector<Monitor> monitors_;
    std::optional<Point> cursor_;
};

class FakePlatform : public Platform {
public:
    FakePlatform();
    ~FakePlatform() override;

    std::string_view kind() const override { return "fake"; }
    std::string page_origin() const override { return "zephlin://localhost"; }
    std::string post_message_function_js() const override;
    void set_web_data_folder(const std::filesystem::path& folder) override { web_data_folder_ = folder; }
    void set_scheme_handler(SchemeHandler handler) override;
    std::expected<std::unique_ptr<WebWindow>, std::string> create_window(
        const WindowOptions& options, WebWindowHandlers handlers) override;
    void post(std::function<void()> fn) override;
    bool on_main_thread() const override;
    int run(std::function<void()> started) override;
    void quit(int code) override;
    void set_exit_request_handler(std::function<void()> handler) override { exit_request_ = std::move(handler); }
    void set_menu_handler(std::function<void(const std::string&)> handler) override { menu_handler_ = std::move(handler); }
    std::expected<std::unique_ptr<TrayIcon>, std::string> create_tray(
        const TrayOptions& options, std::function<void(const TrayEvent&)> on_event) override;
    void popup_menu(WebWindow& window, const Menu& menu) override;
    void message_box(const std::string& caption, const std::string& body) override;
    bool open_url(const std::string& url) override;
    const Displays& displays() const override { return displays_; }
    AudioOutput& audio_output() override { return audio_; }
    DesktopWindows& desktop_windows() override { return desktop_windows_; }
    DesktopShell& desktop_shell() override { return desktop_shell_; }

    // For the program running headless: SIGTERM, SIGINT and SIGHUP become exit requests, as
    // on the real platform. Once per process.
    void handle_exit_signals();
    // Running headless nobody sees a window: windows_on_screen() answers false.
    void set_windows_on_screen(bool on) { windows_on_screen_ = on; }
    bool windows_on_screen() const override { return windows_on_screen_; }

    // Test side.
    // Runs every closure posted so far (and those they post) on the calling thread, which
    // becomes the main thread.
    size_t run_pending();
    FakeWindow* window(const std::string& label) const;
    FakeTray* tray() const { return tray_; }
    FakeDisplays& fake_displays() { return displays_; }
    FakeAudioOutput& fake_audio() { return audio_; }
    FakeDesktopWindows& fake_desktop_windows() { return desktop_windows_; }
    FakeDesktopShell& fake_desktop_shell() { return desktop_shell_; }
    SchemeResponse request(std::string_view path) const;
    void request_exit_from_system() { if (exit_request_) exit_request_(); }
    void activate_menu_item(const std::string& id) { if (menu_handler_) menu_handler_(id); }
    struct Popup { std::string window_label; Menu menu; };
    const std::vector<Popup>& popups() const { return popups_; }
    struct Box { std::string caption, body; };
    const std::vector<Box>& message_boxes() const { return boxes_; }
    std::vector<std::string> opened_urls() const;
    std::optional<int> quit_code() const;
    const std::filesystem::path& web_data_folder() const { return web_data_folder_; }
    bool scheme_registered() const { return static_cast<bool>(scheme_); }

private:
    friend class FakeWindow;
    friend class FakeTray;
    void forget(FakeWindow* window);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::optional<int> quit_code_;
    std::thread::id main_thread_;
    std::map<std::string, FakeWindow*> windows_;
    SchemeHandler scheme_;
    std::filesystem::path web_data_folder_;
    std::function<void()> exit_request_;
    std::function<void(const std::string&)> menu_handler_;
    FakeTray* tray_ = nullptr;
    bool windows_on_screen_ = true;
    FakeDisplays displays_;
    FakeAudioOutput audio_;
    FakeDesktopWindows desktop_windows_;
    FakeDesktopShell desktop_shell_;
    std::vector<Popup> popups_;
    std::vector<Box> boxes_;
    std::vector<std::string> opened_urls_;
};

}  // namespace zephlin::platform
