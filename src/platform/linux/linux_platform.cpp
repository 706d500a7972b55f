#include "platform/linux/linux_platform.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <libsoup/soup.h>

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <thread>
#include <cstdio>
#include <cstdlib>

#include "platform/fake/fake_platform.h"

namespace zephlin::platform {

namespace {

// The X server's connection for the checks before GTK starts; null when there is no display.
// It stays open until GTK has its own: an X server whose last client leaves resets, and a
// connection asked for meanwhile is refused (a bare server without a window manager).
// A server that is resetting as this start asks (another client, the last, has just left) is
// asked again a few times.
Display* open_display() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    for (int tries = 0;; ++tries) {
        if (Display* x = XOpenDisplay(nullptr)) return x;
        if (tries == 9) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

namespace {

std::unique_ptr<Platform> headless_platform() {
    auto platform = std::make_unique<FakePlatform>();
    platform->handle_exit_signals();
    platform->set_windows_on_screen(false);
    return platform;
}

}  // namespace

std::unique_ptr<Platform> create_platform(bool headless) {
    if (headless) return headless_platform();
    Display* x = open_display();
    linux_gtk::apply_environment_workarounds(x);
    const bool gtk = x && gtk_init_check(nullptr, nullptr);
    if (x) XCloseDisplay(x);
    if (!gtk) {
        std::fprintf(stderr, "zephlin: no X11 display; running headless\n");
        return headless_platform();
    }
    return std::make_unique<linux_gtk::LinuxPlatform>();
}

}  // namespace zephlin::platform

namespace zephlin::platform::linux_gtk {

namespace {

constexpr double kFootprintPollSeconds = 300;

}  // namespace

LinuxPlatform::LinuxPlatform() : main_thread_(std::this_thread::get_id()) {
    install_x_error_filter();
    // Every way the system asks us to end becomes one exit request.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(signal, [](gpointer self) -> gboolean {
            static_cast<LinuxPlatform*>(self)->request_exit();
            return G_SOURCE_CONTINUE;
        }, this);
    }
    g_signal_connect(gdk_display_get_default(), "closed", G_CALLBACK(+[](GdkDisplay*, gboolean, gpointer self) {
        static_cast<LinuxPlatform*>(self)->request_exit();
    }), this);

    previous_services_ = install_system_services(&services_);
}

LinuxPlatform::~LinuxPlatform() {
    install_system_services(previous_services_);
}

void LinuxSystemServices::open_with_shell(std::string_view url_or_path) {
    std::string target(url_or_path);
    // A local path becomes a file URI; anything else goes as it is.
    if (target.starts_with('/')) {
        if (gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr)) {
            target = uri;
            g_free(uri);
        }
    }
    platform_.open_url(target);
}

void LinuxSystemServices::show_message_box(std::string_view caption, std::string_view body) {
    if (platform_.on_main_thread()) {
        platform_.message_box(std::string(caption), std::string(body));
        return;
    }
    // From another thread the box is shown by the main thread; the caller does not wait.
    platform_.post([this, caption = std::string(caption), body = std::string(body)] {
        platform_.message_box(caption, body);
    });
}

bool LinuxSystemServices::ask_yes_no(std::string_view caption, std::string_view body) {
    if (platform_.on_main_thread()) return platform_.ask_yes_no(std::string(caption), std::string(body));
    // The main thread shows the question; the asking thread waits for the answer.
    auto answer = std::make_shared<std::promise<bool>>();
    auto result = answer->get_future();
    platform_.post([this, answer, caption = std::string(caption), body = std::string(body)] {
        answer->set_value(platform_.ask_yes_no(caption, body));
    });
    return result.get();
}

std::string LinuxPlatform::post_message_function_js() const {
    return "function (m) { window.webkit.messageHandlers.zephlin.postMessage(m); }";
}

WebKitWebContext* LinuxPlatform::web_context() {
    if (context_) return context_;
    // Local storage and caches live in the given folder (under the data folder), so pages keep
    // them across runs.
    std::string data = web_data_folder_.string();
    std::string cache = (web_data_folder_ / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    // The web process measures its own footprint (a walk of /proc/self/smaps, its only work
    // while the cat is hidden) every 30 s by default; the pages hold 100-200 MB against a limit
    // in gigabytes, so every 5 minutes is soon enough to release memory.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(pressure, kFootprintPollSeconds);
    context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                               "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Our scheme, once per process, before any view loads: secure and CORS-enabled, or newer
    // engines skip the handler for top-level loads.
    webkit_web_context_register_uri_scheme(context_, "zephlin", &LinuxPlatform::serve_scheme, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, "zephlin");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "zephlin");
    return context_;
}

void LinuxPlatform::serve_scheme(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<LinuxPlatform*>(self_ptr);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    std::string origin = self->page_origin();
    std::string path = uri.starts_with(origin) ? uri.substr(origin.size()) : std::string(webkit_uri_scheme_request_get_path(request));
    SchemeResponse answer = self->scheme_ ? self->scheme_(path) : SchemeResponse{500, "text/plain", "no asset source"};

    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    // We are on the main thread: finishing here is safe.
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

std::expected<std::unique_ptr<WebWindow>, std::string> LinuxPlatform::create_window(
    const WindowOptions& options, WebWindowHandlers handlers) {
    return std::make_unique<LinuxWindow>(*this, options, std::move(handlers));
}

void LinuxPlatform::post(std::function<void()> fn) {
    bool was_empty;
    {
        std::lock_guard lock(queue_mutex_);
        was_empty = queue_.empty();
        queue_.push_back(std::move(fn));
    }
    // One idle source per burst: added when the queue turns non-empty.
    if (was_empty) g_idle_add_full(G_PRIORITY_DEFAULT, &LinuxPlatform::drain, this, nullptr);
}

gboolean LinuxPlatform::drain(gpointer self_ptr) {
    auto* self = static_cast<LinuxPlatform*>(self_ptr);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(self->queue_mutex_);
        batch.swap(self->queue_);
    }
    for (auto& fn : batch) fn();
    return G_SOURCE_REMOVE;
}

int LinuxPlatform::run(std::function<void()> started) {
    main_thread_ = std::this_thread::get_id();
    running_ = true;
    if (started) post(std::move(started));
    gtk_main();
    running_ = false;
    return exit_code_;
}

void LinuxPlatform::quit(int code) {
    exit_code_ = code;
    if (running_) gtk_main_quit();
    running_ = false;
}

void LinuxPlatform::message_box(const std::string& caption, const std::string& body) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", body.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(GTK_WINDOW(dialog), 360, -1);  // room for the caption
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

bool LinuxPlatform::ask_yes_no(const std::string& caption, const std::string& body) {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_YES_NO, "%s", body.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(GTK_WINDOW(dialog), 360, -1);
    const bool yes = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_YES;
    gtk_widget_destroy(dialog);
    return yes;
}

bool LinuxPlatform::open_url(const std::string& url) {
    // Never through a shell string: the URI goes to the desktop's default handler as it is.
    GError* error = nullptr;
    gboolean ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
    if (error) g_error_free(error);
    return ok;
}

// ---- menus ----

namespace {

struct MenuItemData {
    LinuxPlatform* platform;
    std::string id;
};

void add_items(LinuxPlatform& platform, GtkWidget* shell, const Menu& menu) {
    for (const MenuItem& item : menu) {
        GtkWidget* widget = nullptr;
        switch (item.kind) {
            case MenuItem::Kind::Separator:
                widget = gtk_separator_menu_item_new();
                break;
            case MenuItem::Kind::Submenu: {
                widget = gtk_menu_item_new_with_label(item.text.c_str());
                GtkWidget* sub = gtk_menu_new();
                add_items(platform, sub, item.children);
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), sub);
                break;
            }
            case MenuItem::Kind::Check:
                widget = gtk_check_menu_item_new_with_label(item.text.c_str());
                // Set before connecting: changing the state activates the item.
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
                break;
            case MenuItem::Kind::Action:
                widget = gtk_menu_item_new_with_label(item.text.c_str());
                break;
        }
        gtk_widget_set_sensitive(widget, item.enabled);
        if (item.kind == MenuItem::Kind::Action || item.kind == MenuItem::Kind::Check) {
            auto* data = new MenuItemData{&platform, item.id};
            g_signal_connect_data(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                auto* d = static_cast<MenuItemData*>(p);
                // Run after the menu has closed, outside GTK's own handling of the click.
                LinuxPlatform* platform = d->platform;
                std::string id = d->id;
                platform->post([platform, id] { platform->menu_activated(id); });
            }), data, [](gpointer p, GClosure*) { delete static_cast<MenuItemData*>(p); }, GConnectFlags(0));
        }
        gtk_widget_show(widget);
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
    }
}

}  // namespace

GtkWidget* LinuxPlatform::build_menu(const Menu& menu) {
    GtkWidget* widget = gtk_menu_new();
    add_items(*this, widget, menu);
    return widget;
}

void LinuxPlatform::popup_menu(WebWindow& window, const Menu& menu) {
    auto* linux_window = dynamic_cast<LinuxWindow*>(&window);
    if (!linux_window) return;
    GtkWidget* widget = build_menu(menu);
    gtk_menu_attach_to_widget(GTK_MENU(widget), linux_window->gtk_window(), nullptr);
    g_signal_connect(widget, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
        // Destroyed after the activation has been handled.
        g_idle_add([](gpointer w) -> gboolean { gtk_widget_destroy(GTK_WIDGET(w)); return G_SOURCE_REMOVE; }, shell);
    }), nullptr);
    // Called from a page's command there is no GTK event to pop up from: anchor the menu at
    // the pointer's place in the window.
    GtkWidget* toplevel = linux_window->gtk_window();
    GdkWindow* gdk = gtk_widget_get_window(toplevel);
    GdkSeat* seat = gdk ? gdk_display_get_default_seat(gdk_window_get_display(gdk)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) {
        gtk_widget_destroy(widget);
        return;
    }
    GdkRectangle at{0, 0, 1, 1};
    gdk_window_get_device_position(gdk, pointer, &at.x, &at.y, nullptr);
    popup_menu_at(widget, gdk, at, nullptr);
}

void popup_menu_at(GtkWidget* menu, GdkWindow* window, GdkRectangle at, GdkEvent* trigger) {
    if (trigger) {
        gtk_menu_popup_at_rect(GTK_MENU(menu), window, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
        return;
    }
    // Without an event of its own the menu's grab needs a stand-in press of the pointer.
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    press->button.window = GDK_WINDOW(g_object_ref(window));
    press->button.time = GDK_CURRENT_TIME;
    press->button.button = 3;
    press->button.x = at.x;
    press->button.y = at.y;
    gdk_event_set_device(press, pointer);
    gtk_menu_popup_at_rect(GTK_MENU(menu), window, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, press);
    gdk_event_free(press);
}

}  // namespace zephlin::platform::linux_gtk
