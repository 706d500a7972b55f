#pragma once
// The platform layer the shell sits on: an event loop with posting from any thread, webview
// windows with a custom scheme for our pages, the tray and native menus, message boxes,
// displays and the cursor. Implementations: linux/ (GTK3 + WebKitGTK on X11) and fake/.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/audio.h"
#include "platform/desktop_shell.h"
#include "platform/desktop_windows.h"
#include "platform/displays.h"
#include "platform/input.h"
#include "platform/menu.h"
#include "platform/tray.h"
#include "platform/window.h"

namespace zephlin::platform {

// The answer to one request of a page on our scheme.
struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::string body;
};

// Called on the main thread with the request path (query and fragment included as sent).
using SchemeHandler = std::function<SchemeResponse(std::string_view path)>;

class Platform {
public:
    virtual ~Platform() = default;

    virtual std::string_view kind() const = 0;  // "linux" or "fake"

    // The origin of our pages, e.g. "zephlin://localhost", and the JavaScript expression of a
    // function that posts one text message from a page to the native side.
    virtual std::string page_origin() const = 0;
    virtual std::string post_message_function_js() const = 0;

    // Before the first window: the folder where the web engine keeps local storage and caches
    // (normally "<data folder>/webview"), and the
    // handler of our scheme (registered once per process).
    virtual void set_web_data_folder(const std::filesystem::path& folder) = 0;
    virtual void set_scheme_handler(SchemeHandler handler) = 0;

    virtual std::expected<std::unique_ptr<WebWindow>, std::string> create_window(
        const WindowOptions& options, WebWindowHandlers handlers) = 0;

    // Runs `fn` on the main thread, in posting order. Any thread; never waits for the main thread.
    virtual void post(std::function<void()> fn) = 0;
    virtual bool on_main_thread() const = 0;

    // Runs the event loop on the calling (main) thread; `started` runs first inside the loop.
    // Returns the code given to `quit`.
    virtual int run(std::function<void()> started) = 0;
    virtual void quit(int code) = 0;  // main thread

    // The system asks the program to end (SIGTERM, SIGINT, the session ending). Called on the
    // main thread.
    virtual void set_exit_request_handler(std::function<void()> handler) = 0;

    // Activation of any native menu item (tray menu or popup menu), by item id.
    virtual void set_menu_handler(std::function<void(const std::string& id)> handler) = 0;
    virtual std::expected<std::unique_ptr<TrayIcon>, std::string> create_tray(
        const TrayOptions& options, std::function<void(const TrayEvent&)> on_event) = 0;
    // Pops a menu up at the cursor over a window (main thread).
    virtual void popup_menu(WebWindow& window, const Menu& menu) = 0;

    // A keep-above message box with one OK button (main thread; returns when dismissed).
    virtual void message_box(const std::string& caption, const std::string& body) = 0;
    // Opens a web address in the default browser (any thread).
    virtual bool open_url(const std::string& url) = 0;

    virtual const Displays& displays() const = 0;
    // The peak meter of the sound output (any thread).
    virtual AudioOutput& audio_output() = 0;

    // False when no one can see the program's windows (running headless): a
    // window that is "shown" there counts as not visible.
    virtual bool windows_on_screen() const { return true; }
    // Other programs' windows and window geometry (any thread).
    virtual DesktopWindows& desktop_windows() = 0;
    // The desktop's keyboard and mouse; null where the platform offers none (headless).
    virtual InputSystem* input_system() { return nullptr; }
    // The desktop's folders, file windows and overlay stacking (any thread).
    virtual DesktopShell& desktop_shell() = 0;
};

// The platform for this run: the fake one when `headless` or when no display can be opened,
// else the real one. Defined by the Linux platform library.
std::unique_ptr<Platform> create_platform(bool headless);

}  // namespace zephlin::platform
