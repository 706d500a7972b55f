// The tray icon: a StatusNotifierItem of our own on the session bus while a StatusNotifier
// watcher is there (its menu exported through libdbusmenu), else a GtkStatusIcon for an XEmbed
// tray. Both report clicks: the host's Activate(x, y) or a left button release is a left click,
// ContextMenu(x, y) or a right button release a right click, which also pops the menu up
// (hosts that read the exported menu show it themselves). Without a host of either kind the
// icon shows nowhere, which is not an error: the menu stays reachable over the cat.

#include <gdk/gdkx.h>
#include <libdbusmenu-glib/server.h>
#include <libdbusmenu-gtk/parser.h>

#include <unistd.h>

#include <cstring>

#include "platform/linux/linux_platform.h"

namespace zephlin::platform::linux_gtk {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

const char* kItemIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Hosts draw the icon at panel size; a few sizes spare them scaling the 512-pixel picture.
constexpr int kPixmapSizes[] = {16, 22, 24, 32, 48, 64, 128};

GdkPixbuf* pixbuf_of(const RgbaImage& icon) {
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < size_t(icon.width) * icon.height * 4) return nullptr;
    GdkPixbuf* view = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                               int(icon.height), int(icon.width * 4), nullptr, nullptr);
    GdkPixbuf* copy = gdk_pixbuf_copy(view);  // the icon keeps its own pixels
    g_object_unref(view);
    return copy;
}

// The item's IconPixmap: ARGB32 in network byte order, one entry per size.
GVariant* icon_pixmaps(GdkPixbuf* pixbuf) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    if (pixbuf) {
        for (int size : kPixmapSizes) {
            GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, size, size, GDK_INTERP_BILINEAR);
            const guchar* pixels = gdk_pixbuf_read_pixels(scaled);
            const int stride = gdk_pixbuf_get_rowstride(scaled), channels = gdk_pixbuf_get_n_channels(scaled);
            std::vector<guchar> argb(size_t(size) * size * 4);
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const guchar* p = pixels + y * stride + x * channels;
                    guchar* q = &argb[(size_t(y) * size + x) * 4];
                    q[0] = channels == 4 ? p[3] : 255;
                    q[1] = p[0];
                    q[2] = p[1];
                    q[3] = p[2];
                }
            }
            g_object_unref(scaled);
            GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
            g_variant_builder_add(&builder, "(ii@ay)", size, size, bytes);
        }
    }
    return g_variant_builder_end(&builder);
}

class LinuxTray : public TrayIcon {
public:
    LinuxTray(LinuxPlatform& platform, const TrayOptions& options, std::function<void(const TrayEvent&)> on_event)
        : platform_(platform), id_(options.id), on_event_(std::move(on_event)) {
        tooltip_ = options.tooltip;
        pixbuf_ = pixbuf_of(options.icon);
        pixmaps_ = g_variant_ref_sink(icon_pixmaps(pixbuf_));
        set_menu(options.menu);
        start_item();
    }

    ~LinuxTray() override {
        if (watch_) g_bus_unwatch_name(watch_);
        if (owner_) g_bus_unown_name(owner_);
        if (bus_ && item_registration_) g_dbus_connection_unregister_object(bus_, item_registration_);
        if (cancel_) {
            g_cancellable_cancel(cancel_);
            g_object_unref(cancel_);
        }
        if (menu_server_) g_object_unref(menu_server_);
        if (bus_) g_object_unref(bus_);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (status_icon_) {
            g_signal_handlers_disconnect_by_data(status_icon_, this);
            gtk_status_icon_set_visible(status_icon_, FALSE);
            g_object_unref(status_icon_);
        }
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (menu_) gtk_widget_destroy(menu_);
        if (pixmaps_) g_variant_unref(pixmaps_);
        if (pixbuf_) g_object_unref(pixbuf_);
    }

    void set_menu(const Menu& menu) override {
        GtkWidget* widget = platform_.build_menu(menu);
        g_object_ref_sink(widget);
        if (menu_server_) {
            // The exported copy mirrors the GtkMenu: choosing an item there activates it here.
            DbusmenuMenuitem* root = dbusmenu_gtk_parse_menu_structure(widget);
            dbusmenu_server_set_root(menu_server_, root);
            g_object_unref(root);
        }
        if (menu_) gtk_widget_destroy(menu_);
        if (menu_) g_object_unref(menu_);
        menu_ = widget;
    }

    void set_tooltip(const std::string& tooltip) override {
        tooltip_ = tooltip;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (status_icon_) {
            gtk_status_icon_set_tooltip_text(status_icon_, tooltip.c_str());
            gtk_status_icon_set_title(status_icon_, tooltip.c_str());
        }
        G_GNUC_END_IGNORE_DEPRECATIONS
        emit_item_signal("NewTitle", nullptr);
        emit_item_signal("NewToolTip", nullptr);
    }

    void set_icon(const RgbaImage& icon) override {
        GdkPixbuf* pixbuf = pixbuf_of(icon);
        if (!pixbuf) return;
        if (pixbuf_) g_object_unref(pixbuf_);
        pixbuf_ = pixbuf;
        g_variant_unref(pixmaps_);
        pixmaps_ = g_variant_ref_sink(icon_pixmaps(pixbuf_));
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (status_icon_) gtk_status_icon_set_from_pixbuf(status_icon_, pixbuf_);
        G_GNUC_END_IGNORE_DEPRECATIONS
        emit_item_signal("NewIcon", nullptr);
    }

    void set_visible(bool visible) override {
        visible_ = visible;
        emit_item_signal("NewStatus", g_variant_new("(s)", status()));
        show_status_icon(!item_registered_);
    }

    std::optional<Rect> rect() const override {
        // The StatusNotifier protocol never tells where the icon sits; an XEmbed tray does.
        if (item_registered_ || !status_icon_) return std::nullopt;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GdkScreen* screen = nullptr;
        GdkRectangle area{};
        if (!gtk_status_icon_is_embedded(status_icon_) ||
            !gtk_status_icon_get_geometry(status_icon_, &screen, &area, nullptr)) {
            return std::nullopt;
        }
        G_GNUC_END_IGNORE_DEPRECATIONS
        const int scale = gdk_window_get_scale_factor(gdk_get_default_root_window());
        return Rect{area.x * scale, area.y * scale, (area.x + area.width) * scale, (area.y + area.height) * scale};
    }

private:
    const char* status() const { return visible_ ? "Active" : "Passive"; }

    // ---- the XEmbed side ----

    // Made only once it is known that no StatusNotifier watcher serves the session, and shown as
    // it is made. GTK shows an icon as it creates it, and renaming it or making it invisible
    // destroys its window and docks a new one: under a compositor, an XEmbed tray that was still
    // embedding the earlier windows made GDK report a map of a window it never saw unmapped
    // ("gdk_window_thaw_toplevel_updates: assertion … failed") on most starts.
    void build_status_icon() {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        status_icon_ = pixbuf_ ? gtk_status_icon_new_from_pixbuf(pixbuf_) : gtk_status_icon_new();
        gtk_status_icon_set_tooltip_text(status_icon_, tooltip_.c_str());
        gtk_status_icon_set_title(status_icon_, tooltip_.c_str());
        // The tray may sort icons by their class; GTK would rename only by making a new window.
        if (const guint32 xid = gtk_status_icon_get_x11_window_id(status_icon_)) {
            XClassHint hint{const_cast<char*>(id_.c_str()), const_cast<char*>(id_.c_str())};
            XSetClassHint(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), xid, &hint);
        }
        G_GNUC_END_IGNORE_DEPRECATIONS
        // Presses are taken here so that GTK does not open the menu or activate on them: a
        // click counts at its release.
        g_signal_connect(status_icon_, "button-press-event", G_CALLBACK(+[](GtkStatusIcon*, GdkEventButton*, gpointer) {
            return gboolean(TRUE);
        }), nullptr);
        g_signal_connect(status_icon_, "button-release-event", G_CALLBACK(&LinuxTray::on_status_release), this);
        g_signal_connect(status_icon_, "popup-menu", G_CALLBACK(&LinuxTray::on_status_popup), this);
    }

    // `show` is whether the XEmbed icon is the one to use; it never shows before the watcher's
    // answer (or its absence) is known.
    void show_status_icon(bool show) {
        const bool wanted = show && visible_ && watcher_known_;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (status_icon_) gtk_status_icon_set_visible(status_icon_, wanted);
        else if (wanted) build_status_icon();
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    // The StatusNotifier side has answered: either an item is registered or the XEmbed icon is
    // the only way.
    void watcher_answered(bool registered) {
        watcher_known_ = true;
        item_registered_ = registered;
        show_status_icon(!registered);
    }

    static gboolean on_status_release(GtkStatusIcon*, GdkEventButton* event, gpointer self_ptr) {
        auto* self = static_cast<LinuxTray*>(self_ptr);
        if (event->button != 1 && event->button != 3) return FALSE;  // the middle button does nothing
        const int scale = gdk_window_get_scale_factor(event->window);
        TrayEvent e;
        e.kind = event->button == 1 ? TrayEvent::Kind::LeftClick : TrayEvent::Kind::RightClick;
        e.position = {int32_t(event->x_root * scale), int32_t(event->y_root * scale)};
        if (auto icon = self->rect()) e.icon_rect = *icon;
        self->report(e);
        // The menu takes its grab from a stand-in press: with the release as its trigger, the
        // icon took no further clicks once the menu had closed.
        if (event->button == 3) self->popup(nullptr, e.position);
        return TRUE;
    }

    // The keyboard's menu key on a focused icon.
    static void on_status_popup(GtkStatusIcon*, guint, guint, gpointer self_ptr) {
        auto* self = static_cast<LinuxTray*>(self_ptr);
        auto cursor = self->platform_.displays().cursor_position();
        self->popup(nullptr, cursor.value_or(Point{}));
    }

    void popup(GdkEvent* trigger, Point physical) {
        if (!menu_) return;
        const int scale = gdk_window_get_scale_factor(gdk_get_default_root_window());
        popup_menu_at(menu_, gdk_get_default_root_window(), {physical.x / scale, physical.y / scale, 1, 1}, trigger);
    }

    void report(const TrayEvent& event) {
        if (on_event_) on_event_(event);
    }

    // ---- the StatusNotifier side ----

    void start_item() {
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus_) {
            g_clear_error(&error);
            watcher_answered(false);
            return;
        }
        cancel_ = g_cancellable_new();
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kItemIntrospection, nullptr);
        static const GDBusInterfaceVTable vtable = {&LinuxTray::on_item_call, &LinuxTray::on_item_get, nullptr, {}};
        item_registration_ =
            g_dbus_connection_register_object(bus_, kItemPath, info->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        menu_server_ = dbusmenu_server_new(kMenuPath);
        if (menu_) {
            DbusmenuMenuitem* root = dbusmenu_gtk_parse_menu_structure(menu_);
            dbusmenu_server_set_root(menu_server_, root);
            g_object_unref(root);
        }
        // A well-known name of our own (the connection's unique name when it is refused), then
        // the watcher, as it comes and goes.
        bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
        owner_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                              &LinuxTray::on_name_acquired, &LinuxTray::on_name_lost, this, nullptr);
    }

    static void on_name_acquired(GDBusConnection*, const char*, gpointer self_ptr) {
        static_cast<LinuxTray*>(self_ptr)->watch_watcher();
    }

    static void on_name_lost(GDBusConnection* bus, const char*, gpointer self_ptr) {
        auto* self = static_cast<LinuxTray*>(self_ptr);
        if (self->watch_) return;
        const char* unique = bus ? g_dbus_connection_get_unique_name(bus) : nullptr;
        if (!unique) {
            self->watcher_answered(false);  // no bus after all: an XEmbed tray is the only way
            return;
        }
        self->bus_name_ = unique;
        self->watch_watcher();
    }

    void watch_watcher() {
        if (watch_) return;
        watch_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                &LinuxTray::on_watcher_appeared, &LinuxTray::on_watcher_vanished, this,
                                                nullptr);
    }

    static void on_watcher_appeared(GDBusConnection* bus, const char*, const char* owner, gpointer self_ptr) {
        auto* self = static_cast<LinuxTray*>(self_ptr);
        g_dbus_connection_call(bus, owner, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", self->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                               self->cancel_, &LinuxTray::on_registered, self);
    }

    static void on_registered(GObject* bus, GAsyncResult* result, gpointer self_ptr) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(error);
            return;  // the icon is gone
        }
        auto* self = static_cast<LinuxTray*>(self_ptr);
        self->watcher_answered(reply != nullptr);
        if (reply) g_variant_unref(reply);
        g_clear_error(&error);
    }

    static void on_watcher_vanished(GDBusConnection*, const char*, gpointer self_ptr) {
        static_cast<LinuxTray*>(self_ptr)->watcher_answered(false);
    }

    void emit_item_signal(const char* name, GVariant* parameters) {
        if (!bus_) {
            if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
            return;
        }
        g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kItemInterface, name, parameters, nullptr);
    }

    static void on_item_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_ptr) {
        auto* self = static_cast<LinuxTray*>(self_ptr);
        if (std::strcmp(method, "Scroll") == 0) {
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        gint32 x = 0, y = 0;
        g_variant_get(parameters, "(ii)", &x, &y);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // The host gives the click point in screen pixels and no icon rectangle.
        TrayEvent event;
        event.position = {x, y};
        if (std::strcmp(method, "Activate") == 0) {
            event.kind = TrayEvent::Kind::LeftClick;
            self->report(event);
        } else if (std::strcmp(method, "ContextMenu") == 0) {
            event.kind = TrayEvent::Kind::RightClick;
            self->report(event);
            self->popup(nullptr, event.position);
        }
        // SecondaryActivate is the middle button: nothing.
    }

    static GVariant* on_item_get(GDBusConnection*, const char*, const char*, const char*, const char* property,
                                 GError**, gpointer self_ptr) {
        auto* self = static_cast<LinuxTray*>(self_ptr);
        if (std::strcmp(property, "Category") == 0) return g_variant_new_string("ApplicationStatus");
        if (std::strcmp(property, "Id") == 0) return g_variant_new_string(self->id_.c_str());
        if (std::strcmp(property, "Title") == 0) return g_variant_new_string(self->tooltip_.c_str());
        if (std::strcmp(property, "Status") == 0) return g_variant_new_string(self->status());
        if (std::strcmp(property, "WindowId") == 0) return g_variant_new_int32(0);
        if (std::strcmp(property, "IconName") == 0) return g_variant_new_string("");
        if (std::strcmp(property, "IconPixmap") == 0) return g_variant_ref(self->pixmaps_);
        if (std::strcmp(property, "ItemIsMenu") == 0) return g_variant_new_boolean(FALSE);
        if (std::strcmp(property, "Menu") == 0) return g_variant_new_object_path(kMenuPath);
        if (std::strcmp(property, "ToolTip") == 0) {
            return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                                 self->tooltip_.c_str(), "");
        }
        return nullptr;
    }

    LinuxPlatform& platform_;
    std::string id_;
    std::function<void(const TrayEvent&)> on_event_;
    std::string tooltip_;
    bool visible_ = true;
    GdkPixbuf* pixbuf_ = nullptr;
    GVariant* pixmaps_ = nullptr;
    GtkWidget* menu_ = nullptr;
    GtkStatusIcon* status_icon_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    GCancellable* cancel_ = nullptr;
    guint item_registration_ = 0;
    guint owner_ = 0;
    guint watch_ = 0;
    std::string bus_name_;
    bool item_registered_ = false;
    bool watcher_known_ = false;
    DbusmenuServer* menu_server_ = nullptr;
};

}  // namespace

std::expected<std::unique_ptr<TrayIcon>, std::string> LinuxPlatform::create_tray(
    const TrayOptions& options, std::function<void(const TrayEvent&)> on_event) {
    return std::make_unique<LinuxTray>(*this, options, std::move(on_event));
}

}  // namespace zephlin::platform::linux_gtk
