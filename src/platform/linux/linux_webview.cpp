// The web-engine side of a webview window: the WebKit view with a transparent background, the
// page interface injected into our pages only, page messages, navigation kept on our scheme,
// and a reload when the page's web process dies.

#include <cstring>

#include "platform/linux/linux_platform.h"
#include "platform/page_call.h"

namespace zephlin::platform::linux_gtk {

namespace {

constexpr const char* kMessageHandler = "zephlin";

bool on_our_scheme(const char* uri, const std::string& origin) {
    return uri && std::strncmp(uri, origin.c_str(), origin.size()) == 0 && uri[origin.size()] == '/';
}

bool opens_in_browser(const char* uri) {
    return uri && (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "mailto:"));
}

}  // namespace

void LinuxWindow::build_web_view() {
    content_manager_ = webkit_user_content_manager_new();
    // Only pages of our scheme get the page interface (the script checks its origin too).
    std::string allow = platform_.page_origin() + "/*";
    const gchar* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(options_.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content_manager_, script);
    webkit_user_script_unref(script);
    g_signal_connect(content_manager_, "script-message-received::zephlin", G_CALLBACK(&LinuxWindow::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content_manager_, kMessageHandler);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Sounds (the purr, the handover call) play without a user gesture.
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

    web_view_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", platform_.web_context(), "user-content-manager",
                                        content_manager_, "settings", settings, "website-policies", policies, nullptr));
    g_object_unref(settings);
    g_object_unref(policies);
    WebKitWebView* view = WEBKIT_WEB_VIEW(web_view_);
    // A window with a backdrop lets it show through until the page paints its own background
    // (the view is white until then).
    if (options_.transparent || !options_.backdrop.empty()) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    webkit_web_view_set_zoom_level(view, options_.zoom);

    g_signal_connect(view, "load-changed", G_CALLBACK(&LinuxWindow::on_load_changed), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&LinuxWindow::on_decide_policy), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(&LinuxWindow::on_context_menu), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&LinuxWindow::on_web_process_terminated), this);
    if (options_.transparent) g_signal_connect(view, "draw", G_CALLBACK(&LinuxWindow::on_view_draw), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(&LinuxWindow::on_button_press), this);
    if (options_.accept_file_drops) {
        g_signal_connect(view, "drag-data-received", G_CALLBACK(&LinuxWindow::on_drag_data_received), this);
    }
}

void LinuxWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self_ptr) {
    auto* self = static_cast<LinuxWindow*>(self_ptr);
    if (self->destroyed_ || !self->handlers_.on_message) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(self->web_view_));
    PageMessage message{text ? text : "", uri ? uri : ""};
    g_free(text);
    self->handlers_.on_message(message);
}

void LinuxWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
    auto* self = static_cast<LinuxWindow*>(self_ptr);
    if (event == WEBKIT_LOAD_STARTED && self->handlers_.on_page_load_started) self->handlers_.on_page_load_started();
}

gboolean LinuxWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer self_ptr) {
    auto* self = static_cast<LinuxWindow*>(self_ptr);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;  // responses: the default
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string origin = self->platform_.page_origin();
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && on_our_scheme(uri, origin)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Pages stay on our scheme; a link elsewhere opens in the user's browser.
    bool user_link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                     type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (user_link && opens_in_browser(uri)) self->platform_.open_url(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean LinuxWindow::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // no engine menu; pages show their own
}

void LinuxWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self_ptr) {
    auto* self = static_cast<LinuxWindow*>(self_ptr);
    // The page is gone with its process: load it again (the page interface reconnects).
    const char* uri = webkit_web_view_get_uri(view);
    std::string target = on_our_scheme(uri, self->platform_.page_origin()) ? uri : self->options_.url;
    webkit_web_view_load_uri(view, target.c_str());
}

void LinuxWindow::on_drag_data_received(GtkWidget* widget, GdkDragContext*, gint, gint, GtkSelectionData* data, guint,
                                        guint, gpointer self_ptr) {
    auto* self = static_cast<LinuxWindow*>(self_ptr);
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return;
    WindowEvent event{.kind = WindowEventKind::FilesDropped};
    for (gchar** u = uris; *u; ++u) {
        if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
            event.paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    if (event.paths.empty()) return;
    // Dropped files are the program's, not the page's.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    self->emit(event);
}

void LinuxWindow::evaluate_script(const std::string& script) {
    if (destroyed_) return;
    if (!web_view_) {
        early_scripts_.push_back(script);
        return;
    }
    if (auto call = parse_page_call(script)) {
        // One constant function for every call: the page compiles it once, and the arguments
        // arrive as data (the shell sends one per cursor move and key).
        std::string args;
        args.reserve(call->args.size() + 2);
        args.append("[").append(call->args).append("]");
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&builder, "{sv}", "o", g_variant_new_string(call->object.c_str()));
        g_variant_builder_add(&builder, "{sv}", "f", g_variant_new_string(call->function.c_str()));
        g_variant_builder_add(&builder, "{sv}", "a", g_variant_new_string(args.c_str()));
        g_variant_builder_add(&builder, "{sv}", "s", g_variant_new_string(script.c_str()));
        // Held here, so the arguments are freed whether or not the engine sinks the floating
        // reference.
        GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
        webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(web_view_), kPageCallBody, -1, arguments,
                                                       nullptr, nullptr, nullptr, nullptr, nullptr);
        g_variant_unref(arguments);
        return;
    }
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(web_view_), script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void LinuxWindow::set_zoom(double zoom) {
    if (destroyed_) return;
    if (web_view_) webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(web_view_), zoom);
    else options_.zoom = zoom;  // the web view starts with it
    std::lock_guard lock(state_mutex_);
    state_.zoom = zoom;
}

}  // namespace zephlin::platform::linux_gtk
