#pragma once
// The Linux platform: GTK3 + WebKitGTK 4.1 on X11. Every GTK and WebKit call happens on the
// main thread; other threads reach it only through `post`.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "base/system_services.h"
#include "platform/platform.h"

typedef struct _XDisplay Display;

namespace zephlin::platform::linux_gtk {

class LinuxPlatform;
class DrawnOutline;
class DockStruts;

// Other programs' windows through EWMH, over an X connection of its own (linux_desktop_windows.cpp).
std::unique_ptr<DesktopWindows> create_x11_desktop_windows();
// The desktop folder on a synthetic grid and file windows through EWMH (linux_desktop_shell.cpp).
std::unique_ptr<DesktopShell> create_x11_desktop_shell(const Displays& displays);

// Monitors (XRandR, with the EWMH work area clipped to each) and the pointer, read through an
// X connection of its own: GDK answers on the main thread only, and any thread may ask here.
class LinuxDisplays : public Displays {
public:
    LinuxDisplays();
    ~LinuxDisplays() override;
    std::vector<Monitor> monitors() const override;
    std::optional<Point> cursor_position() const override;
    bool button1_held() const;

private:
    mutable std::mutex mutex_;
    Display* pointer_display_ = nullptr;
    bool randr_ = false;
    uint32_t dpi_ = 96;  // 96 x the window scale GTK uses, the same for every monitor
    // The last list, kept until the X server reports a change that may alter it.
    bool changed_since(Display* x) const;  // mutex_ held
    int randr_event_base_ = 0;
    unsigned long work_area_atom_ = 0, current_desktop_atom_ = 0;
    mutable std::optional<std::vector<Monitor>> last_list_;
    std::unique_ptr<DockStruts> struts_;  // what the docks keep, read on a connection of its own
};

class LinuxWindow : public WebWindow {
public:
    LinuxWindow(LinuxPlatform& platform, const WindowOptions& options, WebWindowHandlers handlers);
    ~LinuxWindow() override;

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
    void unminimize() override;
    void begin_move_drag() override;
    void evaluate_script(const std::string& script) override;
    WindowState state() const override;

    GtkWidget* gtk_window() const { return window_; }

private:
    // Window-system side (linux_window.cpp).
    void build_window();
    void apply_input_shape();
    void apply_window_functions();
    static void ask_for_no_shadow(GdkWindow* gdk);
    void pin_size(int width, int height);
    void update_geometry();
    void emit(const WindowEvent& event);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static void on_realize(GtkWidget*, gpointer self);
    static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer self);
    static void on_scale(GObject*, GParamSpec*, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self);
    static gboolean poll_drag_end(gpointer self);
    void start_page_load();
    static gboolean on_deferred_load(gpointer self);
    void ensure_web_view();
    static GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer);
    void request_frame_extents();
    void read_frame_extents();
    // Focus: a window that must not take the focus when shown accepts it only after a click.
    void allow_focus(bool allow);
    // The shape of a transparent window without a compositing manager, and the shapes of the
    // frame a window manager put around the window (linux_window.cpp).
    void follow_drawing(bool on);
    static gboolean on_drawn(GtkWidget*, cairo_t*, gpointer self);
    static gboolean on_view_draw(GtkWidget*, cairo_t*, gpointer self);
    void set_bounding_shape();
    void send_outline_changes();
    static void on_painted(GdkFrameClock*, gpointer self);
    void find_frames();
    void shape_frames(int kind);
    void frame_shape_changed(unsigned long frame, int kind, bool shaped, int x, int y, unsigned width, unsigned height);

    // Web-engine side (linux_webview.cpp).
    void build_web_view();
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer self);

    LinuxPlatform& platform_;
    WindowOptions options_;
    WebWindowHandlers handlers_;
    GtkWidget* window_ = nullptr;
    GtkWidget* web_view_ = nullptr;
    WebKitUserContentManager* content_manager_ = nullptr;
    bool destroyed_ = false;
    unsigned long xid_ = 0;  // the toplevel's X window once realized, until it is destroyed
    bool ignore_cursor_ = false;
    guint drag_poll_ = 0;
    // The last press in the page: button and time for a move-drag the page asks for.
    guint press_button_ = 0;
    guint32 press_time_ = 0;
    // A window created hidden loads its page when first shown or once the main loop is free.
    bool load_started_ = false;
    guint deferred_load_ = 0;
    // Where the window was when it was last hidden (logical pixels): the window's own
    // place on the root and the position GTK had asked for it, so that it is shown there
    // again; cleared when the program places it.
    struct HiddenAt {
        Point client, asked;
    };
    std::optional<HiddenAt> hidden_at_;
    // A place the window is to reach once mapped (logical pixels, the window itself on the
    // root): some managers place a window they map anew by offsets of their own (i3 by its
    // border and title bar, though it draws neither here), so the window is moved by what it
    // misses until it stands there.
    struct Settle {
        Point want, asked;
        int moves_left = 4;
    };
    std::optional<Settle> settle_;
    guint settle_end_ = 0, settle_check_ = 0;
    void arm_settle(Point want, Point asked);
    void settle();
    static gboolean on_settle_end(gpointer self);
    static gboolean on_settle_check(gpointer self);
    // Scripts sent to a window whose web view is not built yet, in order.
    std::vector<std::string> early_scripts_;
    // The window manager's frame around the window (_NET_FRAME_EXTENTS, physical pixels: left,
    // right, top, bottom) once it has said; and an outer rectangle the program asked for
    // before then, to be placed again with the true frame.
    std::optional<std::array<int, 4>> frame_extents_;
    std::optional<Rect> pending_outer_rect_;
    // False while a window shown without taking the focus waits for the user's first click.
    bool focus_allowed_ = true;
    // Without a compositing manager a transparent window is cut to what its page drew: the
    // drawn pixels as last read back.
    bool follows_drawing_ = false;
    std::unique_ptr<DrawnOutline> outline_;
    cairo_surface_t* drawn_copy_ = nullptr;  // the web view's picture, painted again
    bool painting_copy_ = false;              // while the web view paints into drawn_copy_
    // The window's new outline waits for its frames to take it, once the frame's pixels are in.
    bool frames_behind_ = false;
    GdkFrameClock* frame_clock_ = nullptr;  // the toplevel's, for the end of its paint
    // The windows a window manager put around this one (innermost first) with this window's
    // offset in each, and whether their bounding and input shapes are ours.
    struct Frame {
        unsigned long window = 0;
        int dx = 0, dy = 0;
    };
    std::vector<Frame> frames_;
    Point offset_in_parent_;
    bool frames_bounding_ = false, frames_input_ = false;

    mutable std::mutex state_mutex_;
    WindowState state_;
};

// Opening URLs and message boxes for the whole program, installed while the platform lives.
class LinuxSystemServices : public SystemServices {
public:
    explicit LinuxSystemServices(LinuxPlatform& platform) : platform_(platform) {}
    void open_with_shell(std::string_view url_or_path) override;
    void show_message_box(std::string_view caption, std::string_view body) override;
    bool ask_yes_no(std::string_view caption, std::string_view body) override;

private:
    LinuxPlatform& platform_;
};

// The output peak meter on PulseAudio (linux_audio.cpp).
class PulseAudioOutput : public AudioOutput {
public:
    std::expected<std::unique_ptr<AudioSession>, std::string> open_session() override;
};

class LinuxPlatform : public Platform {
public:
    LinuxPlatform();
    ~LinuxPlatform() override;

    std::string_view kind() const override { return "linux"; }
    std::string page_origin() const override { return "zephlin://localhost"; }
    std::string post_message_function_js() const override;
    void set_web_data_folder(const std::filesystem::path& folder) override { web_data_folder_ = folder; }
    void set_scheme_handler(SchemeHandler handler) override { scheme_ = std::move(handler); }
    std::expected<std::unique_ptr<WebWindow>, std::string> create_window(
        const WindowOptions& options, WebWindowHandlers handlers) override;
    void post(std::function<void()> fn) override;
    bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
    int run(std::function<void()> started) override;
    void quit(int code) override;
    void set_exit_request_handler(std::function<void()> handler) override { exit_request_ = std::move(handler); }
    void set_menu_handler(std::function<void(const std::string&)> handler) override { menu_handler_ = std::move(handler); }
    std::expected<std::unique_ptr<TrayIcon>, std::string> create_tray(
        const TrayOptions& options, std::function<void(const TrayEvent&)> on_event) override;
    void popup_menu(WebWindow& window, const Menu& menu) override;
    void message_box(const std::string& caption, const std::string& body) override;
    // A keep-above question with Yes and No (main thread); true for Yes.
    bool ask_yes_no(const std::string& caption, const std::string& body);
    bool open_url(const std::string& url) override;
    const Displays& displays() const override { return displays_; }
    AudioOutput& audio_output() override { return audio_; }
    DesktopWindows& desktop_windows() override { return *desktop_windows_; }
    DesktopShell& desktop_shell() override { return *desktop_shell_; }
    InputSystem* input_system() override;  // linux_input.cpp

    // For the windows and menus.
    WebKitWebContext* web_context();
    void menu_activated(const std::string& id) { if (menu_handler_) menu_handler_(id); }
    GtkWidget* build_menu(const Menu& menu);
    LinuxDisplays& linux_displays() { return displays_; }

private:
    static gboolean drain(gpointer self);
    static void serve_scheme(WebKitURISchemeRequest* request, gpointer self);
    void request_exit() { if (exit_request_) exit_request_(); }

    std::thread::id main_thread_;
    std::mutex queue_mutex_;
    std::deque<std::function<void()>> queue_;
    int exit_code_ = 0;
    bool running_ = false;
    std::filesystem::path web_data_folder_;
    SchemeHandler scheme_;
    WebKitWebContext* context_ = nullptr;
    std::function<void()> exit_request_;
    std::function<void(const std::string&)> menu_handler_;
    LinuxDisplays displays_;
    PulseAudioOutput audio_;
    std::unique_ptr<DesktopWindows> desktop_windows_ = create_x11_desktop_windows();
    std::unique_ptr<DesktopShell> desktop_shell_ = create_x11_desktop_shell(displays_);
    LinuxSystemServices services_{*this};
    SystemServices* previous_services_ = nullptr;
};

// Pops `menu` up at `at` (coordinates of `window`), from the press or release `trigger` when
// there is one.
void popup_menu_at(GtkWidget* menu, GdkWindow* window, GdkRectangle at, GdkEvent* trigger);

// Environment settings the web engine needs on this machine; each applied only when the user
// has not set it, and reported. `x`: the X server's connection to ask, null when there is none.
void apply_environment_workarounds(Display* x);
// Called once the first web view is built, before the engine starts its web processes: they
// keep the GL driver's shader cache that this process does without. Main thread.
void keep_shader_cache_for_web_processes();

// X errors about our own windows once another client destroyed them are not fatal
// (linux_x_errors.cpp). Installed after GTK's start.
void install_x_error_filter();

}  // namespace zephlin::platform::linux_gtk
