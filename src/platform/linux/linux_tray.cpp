// The tray icon through a StatusNotifier host (libayatana-appindicator3), or an XEmbed tray
// that the library falls back to when no watcher is on the session bus. Without either the
// icon shows nowhere, which is not an error: the menu stays reachable over the cat.
//
// What the protocol leaves out: the item exports no Activate and no ContextMenu, so the host
// opens the menu on any click and no click (left, right or middle), no click position and no
// icon rectangle ever reaches the program; on_event is therefore never called. The tooltip
// travels as the item's title, which hosts show when hovering.

#include <libayatana-appindicator/app-indicator.h>

#include <unistd.h>

#include <filesystem>

#include "platform/linux/linux_platform.h"

namespace zephlin::platform::linux_gtk {

namespace {

// The indicator takes its image from a file: write the RGBA pixels as a PNG in a private folder.
std::filesystem::path icon_folder() {
    const char* runtime = g_get_user_runtime_dir();
    std::filesystem::path folder = std::filesystem::path(runtime) / ("zephlin-tray-" + std::to_string(getpid()));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    return folder;
}

class LinuxTray : public TrayIcon {
public:
    LinuxTray(LinuxPlatform& platform, const TrayOptions& options) : platform_(platform), folder_(icon_folder()) {
        indicator_ = app_indicator_new(options.id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        set_icon(options.icon);
        set_tooltip(options.tooltip);
        set_menu(options.menu);
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    }

    ~LinuxTray() override {
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(indicator_);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    void set_menu(const Menu& menu) override {
        GtkWidget* widget = platform_.build_menu(menu);
        app_indicator_set_menu(indicator_, GTK_MENU(widget));  // the indicator keeps its own reference
    }

    void set_tooltip(const std::string& tooltip) override { app_indicator_set_title(indicator_, tooltip.c_str()); }

    void set_icon(const RgbaImage& icon) override {
        if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < size_t(icon.width) * icon.height * 4) return;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                                     int(icon.height), int(icon.width * 4), nullptr, nullptr);
        // A new name each time: hosts cache icons by name.
        std::string name = "tray-" + std::to_string(++generation_);
        std::string file = (folder_ / (name + ".png")).string();
        if (gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr)) {
            // An absolute file, not a name in a theme folder: the library's theme-path lookup
            // reads past the end of GTK's search-path array.
            app_indicator_set_icon_full(indicator_, file.c_str(), "Zephlin");
            if (!previous_.empty()) {
                std::error_code ec;
                std::filesystem::remove(folder_ / (previous_ + ".png"), ec);
            }
            previous_ = name;
        }
        g_object_unref(pixbuf);
    }

    void set_visible(bool visible) override {
        app_indicator_set_status(indicator_, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    }

private:
    LinuxPlatform& platform_;
    std::filesystem::path folder_;
    AppIndicator* indicator_ = nullptr;
    unsigned generation_ = 0;
    std::string previous_;
};

// Without a session bus there is no StatusNotifier host to show the item, and the library
// would only complain about the missing bus: the icon is left out.
class AbsentTray : public TrayIcon {
public:
    void set_menu(const Menu&) override {}
    void set_tooltip(const std::string&) override {}
    void set_icon(const RgbaImage&) override {}
    void set_visible(bool) override {}
};

bool session_bus_reachable() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    if (!bus) return false;
    g_object_unref(bus);
    return true;
}

}  // namespace

std::expected<std::unique_ptr<TrayIcon>, std::string> LinuxPlatform::create_tray(
    const TrayOptions& options, std::function<void(const TrayEvent&)>) {
    if (!session_bus_reachable()) return std::make_unique<AbsentTray>();
    return std::make_unique<LinuxTray>(*this, options);
}

}  // namespace zephlin::platform::linux_gtk
