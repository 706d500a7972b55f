// A bare WebKitGTK window set up as the program sets up its main window in software
// rendering (compositing off, transparent RGBA window, the document-viewer cache model),
// showing a page given on the command line, and nothing else: to measure what a page costs
// to draw without the rest of the program. Runs until killed.
//
//   probe URL [WIDTH HEIGHT] [USER_SCRIPT_FILE...]
//
// Each USER_SCRIPT_FILE is injected at document start (a stub of the native shell, a driver);
// what the page posts to window.webkit.messageHandlers.probe is printed on standard error.
#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

// The page reports through window.webkit.messageHandlers.probe.postMessage(text).
static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    g_printerr("%s\n", text);
    g_free(text);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        g_printerr("usage: probe URL [WIDTH HEIGHT] [USER_SCRIPT_FILE...]\n");
        return 2;
    }
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("GDK_BACKEND", "x11", 0);
    gtk_init(&argc, &argv);
    int width = argc > 3 ? atoi(argv[2]) : 396, height = argc > 3 ? atoi(argv[3]) : 402;
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    for (int i = 4; i < argc; i++) {
        gchar* text = NULL;
        if (!g_file_get_contents(argv[i], &text, NULL, NULL)) {
            g_printerr("cannot read %s\n", argv[i]);
            return 1;
        }
        WebKitUserScript* script = webkit_user_script_new(text, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        g_free(text);
    }
    g_signal_connect(content, "script-message-received::probe", G_CALLBACK(on_message), NULL);
    webkit_user_content_manager_register_script_message_handler(content, "probe");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
    if (visual) gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                              "settings", settings, NULL));
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
