// The web view of the HTML screens: a WebKitGTK view in a borderless window laid over the game's
// window and tied to it (transient for it, so above the game only), pumped once per frame.
// Without a display, or when headless, a stand-in view takes its place: it loads nothing, keeps
// the same loaded flag and pending script, and lets tests finish a load and post messages as a
// page would.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/app_frame.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "engine/webview.h"

// WebKitGTK and the toolkit under it are loaded when the first real view is made: starting them
// costs every process a third of a second, and headless runs and most tests never show a page.
#define WEBKIT_FUNCTIONS(X) \
    X(cairo_surface_destroy) \
    X(cairo_surface_write_to_png) \
    X(g_ascii_strncasecmp) \
    X(g_canonicalize_filename) \
    X(g_error_free) \
    X(g_filename_to_uri) \
    X(g_free) \
    X(g_get_monotonic_time) \
    X(g_main_context_iteration) \
    X(g_object_unref) \
    X(g_signal_connect_data) \
    X(g_usleep) \
    X(gdk_display_get_default) \
    X(gdk_screen_get_rgba_visual) \
    X(gdk_screen_is_composited) \
    X(gdk_set_allowed_backends) \
    X(gdk_window_set_transient_for) \
    X(gdk_x11_get_server_time) \
    X(gdk_x11_window_foreign_new_for_display) \
    X(gtk_container_add) \
    X(gtk_init_check) \
    X(gdk_window_get_state) \
    X(gtk_widget_destroy) \
    X(gtk_widget_get_screen) \
    X(gtk_widget_get_window) \
    X(gtk_widget_hide) \
    X(gtk_widget_realize) \
    X(gtk_widget_set_app_paintable) \
    X(gtk_widget_set_visual) \
    X(gtk_widget_show_all) \
    X(gtk_window_move) \
    X(gtk_window_new) \
    X(gtk_window_present) \
    X(gtk_window_present_with_time) \
    X(gtk_window_resize) \
    X(gtk_window_set_decorated) \
    X(gtk_window_set_default_size) \
    X(gtk_window_set_skip_taskbar_hint) \
    X(gtk_window_set_title) \
    X(jsc_value_is_boolean) \
    X(jsc_value_is_string) \
    X(jsc_value_to_boolean) \
    X(jsc_value_to_string) \
    X(webkit_javascript_result_get_js_value) \
    X(webkit_network_error_quark) \
    X(webkit_policy_error_quark) \
    X(webkit_navigation_action_get_request) \
    X(webkit_navigation_policy_decision_get_navigation_action) \
    X(webkit_policy_decision_ignore) \
    X(webkit_policy_decision_use) \
    X(webkit_settings_set_enable_developer_extras) \
    X(webkit_settings_set_javascript_can_open_windows_automatically) \
    X(webkit_uri_request_get_uri) \
    X(webkit_user_content_manager_new) \
    X(webkit_user_content_manager_register_script_message_handler) \
    X(webkit_web_view_evaluate_javascript) \
    X(webkit_web_view_evaluate_javascript_finish) \
    X(webkit_web_view_get_settings) \
    X(webkit_web_view_get_snapshot) \
    X(webkit_web_view_get_snapshot_finish) \
    X(webkit_web_view_get_uri) \
    X(webkit_web_view_load_uri) \
    X(webkit_web_view_new_with_user_content_manager) \
    X(webkit_web_view_set_background_color) \
    X(webkit_web_view_set_zoom_level)

static struct {
#define WEBKIT_POINTER(name) decltype(&::name) name;
    WEBKIT_FUNCTIONS(WEBKIT_POINTER)
#undef WEBKIT_POINTER
} webkit_api;

static bool load_webkit() {
    static int loaded = -1;
    if (loaded >= 0) return loaded;
    loaded = 0;
    void *library = dlopen("libwebkit2gtk-4.1.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        fprintf(stderr, "webview: %s\n", dlerror());
        return false;
    }
#define WEBKIT_LOAD(name)                                                                           \
    webkit_api.name = (decltype(webkit_api.name))dlsym(library, #name);                            \
    if (!webkit_api.name) {                                                                        \
        fprintf(stderr, "webview: no %s in WebKitGTK\n", #name);                                   \
        return false;                                                                              \
    }
    WEBKIT_FUNCTIONS(WEBKIT_LOAD)
#undef WEBKIT_LOAD
    loaded = 1;
    return true;
}

// From here on the toolkit's names call through the loaded table, and its checked casts (which
// would call the type functions) are plain casts.
#define cairo_surface_destroy webkit_api.cairo_surface_destroy
#define cairo_surface_write_to_png webkit_api.cairo_surface_write_to_png
#define g_ascii_strncasecmp webkit_api.g_ascii_strncasecmp
#define g_canonicalize_filename webkit_api.g_canonicalize_filename
#define g_error_free webkit_api.g_error_free
#define g_filename_to_uri webkit_api.g_filename_to_uri
#define g_free webkit_api.g_free
#define g_get_monotonic_time webkit_api.g_get_monotonic_time
#define g_main_context_iteration webkit_api.g_main_context_iteration
#define g_object_unref webkit_api.g_object_unref
#define g_signal_connect_data webkit_api.g_signal_connect_data
#define g_usleep webkit_api.g_usleep
#define gdk_display_get_default webkit_api.gdk_display_get_default
#define gdk_screen_get_rgba_visual webkit_api.gdk_screen_get_rgba_visual
#define gdk_screen_is_composited webkit_api.gdk_screen_is_composited
#define gdk_set_allowed_backends webkit_api.gdk_set_allowed_backends
#define gdk_window_set_transient_for webkit_api.gdk_window_set_transient_for
#define gdk_x11_get_server_time webkit_api.gdk_x11_get_server_time
#define gdk_x11_window_foreign_new_for_display webkit_api.gdk_x11_window_foreign_new_for_display
#define gtk_container_add webkit_api.gtk_container_add
#define gtk_init_check webkit_api.gtk_init_check
#define gdk_window_get_state webkit_api.gdk_window_get_state
#define gtk_widget_destroy webkit_api.gtk_widget_destroy
#define gtk_widget_get_screen webkit_api.gtk_widget_get_screen
#define gtk_widget_get_window webkit_api.gtk_widget_get_window
#define gtk_widget_hide webkit_api.gtk_widget_hide
#define gtk_widget_realize webkit_api.gtk_widget_realize
#define gtk_widget_set_app_paintable webkit_api.gtk_widget_set_app_paintable
#define gtk_widget_set_visual webkit_api.gtk_widget_set_visual
#define gtk_widget_show_all webkit_api.gtk_widget_show_all
#define gtk_window_move webkit_api.gtk_window_move
#define gtk_window_new webkit_api.gtk_window_new
#define gtk_window_present webkit_api.gtk_window_present
#define gtk_window_present_with_time webkit_api.gtk_window_present_with_time
#define gtk_window_resize webkit_api.gtk_window_resize
#define gtk_window_set_decorated webkit_api.gtk_window_set_decorated
#define gtk_window_set_default_size webkit_api.gtk_window_set_default_size
#define gtk_window_set_skip_taskbar_hint webkit_api.gtk_window_set_skip_taskbar_hint
#define gtk_window_set_title webkit_api.gtk_window_set_title
#define jsc_value_is_boolean webkit_api.jsc_value_is_boolean
#define jsc_value_is_string webkit_api.jsc_value_is_string
#define jsc_value_to_boolean webkit_api.jsc_value_to_boolean
#define jsc_value_to_string webkit_api.jsc_value_to_string
#define webkit_javascript_result_get_js_value webkit_api.webkit_javascript_result_get_js_value
#define webkit_network_error_quark webkit_api.webkit_network_error_quark
#define webkit_policy_error_quark webkit_api.webkit_policy_error_quark
#define webkit_navigation_action_get_request webkit_api.webkit_navigation_action_get_request
#define webkit_navigation_policy_decision_get_navigation_action webkit_api.webkit_navigation_policy_decision_get_navigation_action
#define webkit_policy_decision_ignore webkit_api.webkit_policy_decision_ignore
#define webkit_policy_decision_use webkit_api.webkit_policy_decision_use
#define webkit_settings_set_enable_developer_extras webkit_api.webkit_settings_set_enable_developer_extras
#define webkit_settings_set_javascript_can_open_windows_automatically webkit_api.webkit_settings_set_javascript_can_open_windows_automatically
#define webkit_uri_request_get_uri webkit_api.webkit_uri_request_get_uri
#define webkit_user_content_manager_new webkit_api.webkit_user_content_manager_new
#define webkit_user_content_manager_register_script_message_handler webkit_api.webkit_user_content_manager_register_script_message_handler
#define webkit_web_view_evaluate_javascript webkit_api.webkit_web_view_evaluate_javascript
#define webkit_web_view_evaluate_javascript_finish webkit_api.webkit_web_view_evaluate_javascript_finish
#define webkit_web_view_get_settings webkit_api.webkit_web_view_get_settings
#define webkit_web_view_get_snapshot webkit_api.webkit_web_view_get_snapshot
#define webkit_web_view_get_snapshot_finish webkit_api.webkit_web_view_get_snapshot_finish
#define webkit_web_view_get_uri webkit_api.webkit_web_view_get_uri
#define webkit_web_view_load_uri webkit_api.webkit_web_view_load_uri
#define webkit_web_view_new_with_user_content_manager webkit_api.webkit_web_view_new_with_user_content_manager
#define webkit_web_view_set_background_color webkit_api.webkit_web_view_set_background_color
#define webkit_web_view_set_zoom_level webkit_api.webkit_web_view_set_zoom_level
#undef WEBKIT_WEB_VIEW
#define WEBKIT_WEB_VIEW(object) ((WebKitWebView *)(object))
#undef WEBKIT_NAVIGATION_POLICY_DECISION
#define WEBKIT_NAVIGATION_POLICY_DECISION(object) ((WebKitNavigationPolicyDecision *)(object))
#undef GTK_WINDOW
#define GTK_WINDOW(object) ((GtkWindow *)(object))
#undef GTK_CONTAINER
#define GTK_CONTAINER(object) ((GtkContainer *)(object))

enum { BACKEND_NONE, BACKEND_STANDIN, BACKEND_WEBKIT };

static int backend = BACKEND_NONE;
static bool standin_forced;
static std::string page;  // the page last shown, "" before the first
static bool page_loaded, load_failed, on_screen;
static bool hidden_with_game;  // shown, but hidden while the game's window is minimised
static bool script_pending;
static std::string pending_script;
static std::vector<std::string> standin_scripts;
static int frame_rect[4] = {0, 0, 1280, 720};

static GtkWidget *window, *view;
static GdkWindow *game_gdk_window;
static int shows;  // pages shown so far: an answer about an earlier one is stale
static std::string views_uri;  // "file:///…/views/": the only pages the view may show
static std::string requested_uri;  // the page being loaded: events of earlier loads are stale

void shell_webview_use_standin(int on) {
    standin_forced = on != 0;
    if (backend == BACKEND_STANDIN && !on) backend = BACKEND_NONE;
}

int shell_webview_is_real() { return backend == BACKEND_WEBKIT; }

static bool our_uri(const char *uri) {
    return uri && !views_uri.empty() && !strncmp(uri, views_uri.c_str(), views_uri.size());
}

// Every message reaches the game through here, from the page or from a test.
static void deliver(const char *body) {
    if (page.empty()) return;
    if (backend == BACKEND_WEBKIT && !our_uri(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view))))
        return;
    webview_on_message(body);
}

static void run_now(const std::string &script);

static void load_finished() {
    if (load_failed) return;  // a page that failed to load never reports loaded
    page_loaded = true;
    if (script_pending) {
        script_pending = false;
        std::string script;
        script.swap(pending_script);
        run_now(script);
    }
}

// WebKit ---------------------------------------------------------------------------------------

static void on_script_message(WebKitUserContentManager *, WebKitJavascriptResult *result, gpointer) {
    JSCValue *value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char *body = jsc_value_to_string(value);
    if (!body) return;
    // Account messages carry a password: the text is used, never logged, and wiped after use.
    deliver(body);
    memset(body, 0, strlen(body));
    g_free(body);
}

// A failed load reports its failure and then its end, and the end names the view's address, which
// is the next page's once that page is being loaded: it ends nothing. A load cancelled by the next
// one (the same page shown again before it had loaded, or another page) is no failure of the next.
static bool failed_load_ends;

static void on_load_changed(WebKitWebView *web_view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (failed_load_ends) {
        failed_load_ends = false;
        return;
    }
    const char *uri = webkit_web_view_get_uri(web_view);
    if (uri && requested_uri == uri) load_finished();
}

static gboolean on_load_failed(WebKitWebView *, WebKitLoadEvent, gchar *uri, GError *error, gpointer) {
    failed_load_ends = true;
    if (!uri || requested_uri != uri) return TRUE;
    // A load the next one replaced ends as cancelled, or as interrupted where the same page was
    // asked for again before its first load had begun.
    if (error && ((error->domain == webkit_network_error_quark() && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
                  (error->domain == webkit_policy_error_quark() &&
                   error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)))
        return TRUE;
    load_failed = true;
    fprintf(stderr, "webview: %s failed to load: %s\n", page.c_str(), error ? error->message : "");
    // Handled: WebKit's own error page would be one more load racing the next page.
    return TRUE;
}

// Only our own pages are shown in the view. A link to a web address opens in the browser.
static gboolean on_decide_policy(WebKitWebView *, WebKitPolicyDecision *decision,
                                 WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction *action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && our_uri(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (uri && (!g_ascii_strncasecmp(uri, "http://", 7) || !g_ascii_strncasecmp(uri, "https://", 8)))
        ios_open_url(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

static int script_errors;
static std::string last_script_error;

static void on_eval_done(GObject *object, GAsyncResult *result, gpointer) {
    GError *error = nullptr;
    JSCValue *value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
    if (value) g_object_unref(value);
    if (error) {
        fprintf(stderr, "webview: script failed in %s: %s\n", page.c_str(), error->message);
        script_errors++;
        last_script_error = page + ": " + error->message;
        g_error_free(error);
    }
}

int shell_webview_script_errors(std::string *last) {
    if (last) *last = last_script_error;
    return script_errors;
}

// A page that cannot give its own answer (still loading, failed, or without a way out) is closed
// without one, through the dispatcher as a page's own close.
static void close_unanswered() {
    if (on_screen) webview_on_message("webview|close");
}

static void on_leave_done(GObject *object, GAsyncResult *result, gpointer shown) {
    GError *error = nullptr;
    JSCValue *value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
    bool pressed = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    if (!pressed && GPOINTER_TO_INT(shown) == shows) close_unanswered();
}

// A page closed from outside (the window manager, Alt+F4, Escape on the game's window) ends as
// its own Cancel, Back or Done ends it: the page presses that button, and what it posts reaches
// the game as a press would.
void shell_webview_leave() {
    if (!on_screen) return;
    if (backend != BACKEND_WEBKIT || !page_loaded) {
        close_unanswered();
        return;
    }
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), "leavePage()", -1, nullptr, nullptr, nullptr,
                                        on_leave_done, GINT_TO_POINTER(shows));
}

static gboolean on_delete(GtkWidget *, GdkEvent *, gpointer) {
    shell_webview_leave();
    // Kept: the window serves the next page, and the game hides it as the page ends.
    return TRUE;
}

// The page's window comes forward with the keyboard. Stamped with the server's time now: GTK's
// own stamp, its last input, is older than the focus the game's window was given since (as a page
// closes, or as the game comes back from the taskbar) and would lose to it.
static void present_page() {
    GdkWindow *own = gtk_widget_get_window(window);
    if (own && game_gdk_window) gtk_window_present_with_time(GTK_WINDOW(window), gdk_x11_get_server_time(own));
    else gtk_window_present(GTK_WINDOW(window));
}

// Over the game's window, and at the game's scale: past the largest screen the layouts are made
// for, the page grows with the window as the game's bars and texts do.
static void place_window() {
    if (!window) return;
    int width = frame_rect[2] > 0 ? frame_rect[2] : 1, height = frame_rect[3] > 0 ? frame_rect[3] : 1;
    gtk_window_move(GTK_WINDOW(window), frame_rect[0], frame_rect[1]);
    gtk_window_resize(GTK_WINDOW(window), width, height);
    webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), app_window_scale(width, height));
}

// The file URI of a name among the views; the resource folder may be given relative.
static std::string views_file_uri(const char *name) {
    std::string path = std::string(ios_bundle_path("views")) + (*name ? "/" : "") + name;
    char *absolute = g_canonicalize_filename(path.c_str(), nullptr);
    char *uri = g_filename_to_uri(absolute, nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    g_free(absolute);
    return text;
}

// The game's own X window, which the page's window is tied to; 0 where the game has none.
static unsigned long game_x_window() {
    SDL_Window *game = SDL_GL_GetCurrentWindow();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!game || !SDL_GetWindowWMInfo(game, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

static bool create_webkit_view() {
    if (!load_webkit()) return false;
    unsigned long game_window = game_x_window();
    // Tied to an X window, the page must be drawn on X as well.
    if (game_window) gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) return false;
    std::string uri = views_file_uri("");
    if (uri.empty()) return false;
    views_uri = uri + "/";

    WebKitUserContentManager *content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "blorvexHandler");
    g_signal_connect(content, "script-message-received::blorvexHandler", G_CALLBACK(on_script_message), nullptr);
    view = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);
    WebKitSettings *settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);

    // Not opaque: where a page leaves its background clear, the game shows through.
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Blorvex");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    GdkScreen *screen = gtk_widget_get_screen(window);
    GdkVisual *rgba = gdk_screen_get_rgba_visual(screen);
    GdkRGBA clear = {0, 0, 0, 0};
    if (rgba && gdk_screen_is_composited(screen)) {
        gtk_widget_set_visual(window, rgba);
        gtk_widget_set_app_paintable(window, TRUE);
    } else {
        clear.alpha = 1;  // without a compositor the page lies on the dimmed game colour
        clear.red = clear.green = clear.blue = 0.1;
    }
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
    gtk_window_set_default_size(GTK_WINDOW(window), frame_rect[2], frame_rect[3]);
    place_window();
    // Transient for the game: the window manager keeps the page above the game only, and another
    // program's window brought forward covers both.
    if (game_window) {
        gtk_widget_realize(window);
        game_gdk_window = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), game_window);
        if (game_gdk_window) gdk_window_set_transient_for(gtk_widget_get_window(window), game_gdk_window);
    }
    return true;
}

static void choose_backend() {
    if (backend != BACKEND_NONE) return;
    backend = !standin_forced && create_webkit_view() ? BACKEND_WEBKIT : BACKEND_STANDIN;
}

static void run_now(const std::string &script) {
    if (backend == BACKEND_WEBKIT)
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr,
                                            nullptr, nullptr, on_eval_done, nullptr);
    else
        standin_scripts.push_back(script);
}

// Platform operations ---------------------------------------------------------------------------

// A page is a plain file name among the resources' views.
static bool plain_page_name(const char *name) {
    if (!name || !*name || strstr(name, "..")) return false;
    for (const char *p = name; *p; p++)
        if (*p == '/' || *p == '\\' || (unsigned char)*p <= 32 || (unsigned char)*p >= 127) return false;
    return true;
}

void ios_webview_show(const char *name) {
    if (!plain_page_name(name)) {
        fprintf(stderr, "webview: refusing page name\n");
        return;
    }
    choose_backend();
    shows++;
    page = name;
    page_loaded = false;
    load_failed = false;
    on_screen = true;
    hidden_with_game = false;
    if (backend != BACKEND_WEBKIT) return;
    place_window();
    requested_uri = views_file_uri(name);
    if (requested_uri.empty()) {
        load_failed = true;
        return;
    }
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), requested_uri.c_str());
    gtk_widget_show_all(window);
    present_page();
}

void ios_webview_eval(const char *script) {
    if (!script) return;
    if (page_loaded) {
        run_now(script);
        return;
    }
    // Only the last script evaluated while a page loads survives.
    script_pending = true;
    pending_script = script;
}

void ios_webview_close() {
    on_screen = false;
    if (!window) return;
    gtk_widget_hide(window);
    // The keyboard goes back to the game's window.
    if (SDL_Window *game = SDL_GL_GetCurrentWindow()) SDL_RaiseWindow(game);
}

// Shell side -------------------------------------------------------------------------------------

void shell_webview_set_frame(int x, int y, int width, int height) {
    frame_rect[0] = x, frame_rect[1] = y, frame_rect[2] = width, frame_rect[3] = height;
    place_window();
}

// A shown page hides with the minimised game and comes back with it.
static bool present_when_mapped;

static void follow_game(int game_hidden) {
    if (!window || !on_screen) return;
    hidden_with_game = game_hidden != 0;
    if (game_hidden) {
        gtk_widget_hide(window);
    } else {
        place_window();
        gtk_widget_show_all(window);
        // The keyboard goes only to a window the server has mapped: the page is presented once its
        // map is seen (shell_webview_pump).
        present_when_mapped = true;
    }
}

int shell_webview_game_event(const SDL_Event &e) {
    if (!on_screen) return 0;
    switch (e.type) {
    case SDL_KEYDOWN:
        // The game's window has the keyboard (the page was not given it): Escape, or a device's
        // back key, leaves the page as the page's own Escape does, and never reaches the game.
        if (e.key.keysym.sym == SDLK_BACKSPACE) {
            if (page_loaded) run_now(webview_js_call("typeIntoPage", "\b"));
            return 1;
        }
        if (e.key.keysym.sym != SDLK_ESCAPE && e.key.keysym.sym != SDLK_AC_BACK) return 0;
        if (!e.key.repeat) shell_webview_leave();
        return 1;
    case SDL_TEXTINPUT:
        // Letters typed before the page took the keyboard (a restore under load) go to the page,
        // and the page takes the keyboard for the next ones.
        // A page still loading has no field for them yet.
        if (page_loaded) run_now(webview_js_call("typeIntoPage", e.text.text));
        if (window && !hidden_with_game) present_page();
        return 1;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_MINIMIZED: follow_game(1); break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: follow_game(0); break;
        // The window manager gave the game the keyboard (a restore, a click on its taskbar
        // entry): a page that shows takes it on.
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (window && !hidden_with_game) present_page();
            break;
        }
        return 0;
    }
    return 0;
}

void shell_webview_pump() {
    if (backend != BACKEND_WEBKIT) return;
    // Bounded: a page that keeps posting cannot hold the frame.
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); i++) {
    }
    GdkWindow *own = present_when_mapped && window ? gtk_widget_get_window(window) : nullptr;
    if (own && !(gdk_window_get_state(own) & GDK_WINDOW_STATE_WITHDRAWN)) {
        present_when_mapped = false;
        if (on_screen && !hidden_with_game) present_page();
    }
}

int shell_webview_loaded() { return page_loaded; }
int shell_webview_load_failed() { return load_failed; }
int shell_webview_shown() { return on_screen; }
const char *shell_webview_page() { return page.c_str(); }

int shell_webview_pending(std::string *script) {
    if (script) *script = script_pending ? pending_script : "";
    return script_pending;
}

void shell_webview_finish_load() {
    if (backend == BACKEND_STANDIN && !page.empty()) load_finished();
}

const std::vector<std::string> &shell_webview_scripts_run() { return standin_scripts; }
void shell_webview_clear_scripts_run() { standin_scripts.clear(); }

void shell_webview_post(const char *message) { deliver(message); }

static void pump_for(int milliseconds, bool (*done)()) {
    gint64 end = g_get_monotonic_time() + (gint64)milliseconds * 1000;
    while (!done() && g_get_monotonic_time() < end) {
        shell_webview_pump();
        g_usleep(2000);
    }
}

int shell_webview_wait_loaded(int timeout_ms) {
    if (backend != BACKEND_WEBKIT) return page_loaded;
    pump_for(timeout_ms, [] { return page_loaded || load_failed; });
    return page_loaded && !load_failed;
}

static bool async_done;
static std::string async_text;
static bool async_ok;

static void on_run_done(GObject *object, GAsyncResult *result, gpointer) {
    GError *error = nullptr;
    JSCValue *value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
    async_ok = value != nullptr;
    if (value) {
        char *text = jsc_value_to_string(value);
        async_text = text ? text : "";
        g_free(text);
        g_object_unref(value);
    } else {
        async_text = error ? error->message : "failed";
    }
    if (error) g_error_free(error);
    async_done = true;
}

int shell_webview_run(const char *script, std::string *result, int timeout_ms) {
    if (backend != BACKEND_WEBKIT || !page_loaded) return 0;
    async_done = false;
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script, -1, nullptr, nullptr, nullptr,
                                        on_run_done, nullptr);
    pump_for(timeout_ms, [] { return async_done; });
    if (result) *result = async_done ? async_text : "timed out";
    return async_done && async_ok;
}

static std::string snapshot_path;

static void on_snapshot_done(GObject *object, GAsyncResult *result, gpointer) {
    GError *error = nullptr;
    cairo_surface_t *surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(object), result, &error);
    async_ok = surface && cairo_surface_write_to_png(surface, snapshot_path.c_str()) == CAIRO_STATUS_SUCCESS;
    if (surface) cairo_surface_destroy(surface);
    if (error) g_error_free(error);
    async_done = true;
}

int shell_webview_snapshot(const char *png_path, int timeout_ms) {
    if (backend != BACKEND_WEBKIT || !page_loaded) return 0;
    async_done = false;
    async_ok = false;
    snapshot_path = png_path;
    webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(view), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot_done, nullptr);
    pump_for(timeout_ms, [] { return async_done; });
    return async_done && async_ok;
}

void shell_webview_free() {
    if (window) {
        gtk_widget_destroy(window);
        window = view = nullptr;
        if (game_gdk_window) g_object_unref(game_gdk_window);
        game_gdk_window = nullptr;
        for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); i++) {
        }
    }
    backend = BACKEND_NONE;
    page.clear();
    page_loaded = load_failed = on_screen = script_pending = hidden_with_game = false;
    failed_load_ends = false;
    pending_script.clear();
    standin_scripts.clear();
}
