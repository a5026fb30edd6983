// The webview library's window calls for Linux, over GTK 3 and WebKitGTK 4.1:
// one top-level window holding one web view, run by the GTK main loop on the
// thread that created it.
//
// The two libraries are opened only when a window is made. Linked in, their
// ~180 shared objects cost every start (the command line too) about 150 ms
// in the dynamic loader and some 40 MB of resident memory. The headers give
// the calls' types; casts are plain ones, as the GObject checking casts would
// link GTK back in.
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <mutex>
#include <set>

#include "webview_api.h"

namespace {

// clang-format off
#define WINDOW_CALLS(X) \
  X(gtk_init_check) \
  X(gtk_window_new) \
  X(gtk_window_set_position) \
  X(gtk_container_add) \
  X(gtk_widget_destroy) \
  X(gtk_events_pending) \
  X(gtk_main_iteration_do) \
  X(gtk_widget_show_all) \
  X(gtk_main) \
  X(gtk_main_quit) \
  X(gtk_window_set_title) \
  X(gtk_window_set_resizable) \
  X(gtk_widget_set_size_request) \
  X(gtk_window_resize) \
  X(gtk_window_set_geometry_hints) \
  X(g_signal_connect_data) \
  X(g_signal_handlers_disconnect_matched) \
  X(g_idle_add_full) \
  X(g_source_remove) \
  X(webkit_web_view_new) \
  X(webkit_web_view_get_settings) \
  X(webkit_settings_set_enable_developer_extras) \
  X(webkit_settings_set_hardware_acceleration_policy) \
  X(webkit_web_view_set_background_color) \
  X(webkit_web_view_load_uri)
// clang-format on

// The calls above, resolved once by loadLibraries.
struct Calls {
#define DECLARE_CALL(name) decltype(&::name) name = nullptr;
  WINDOW_CALLS(DECLARE_CALL)
#undef DECLARE_CALL
};
Calls gtk;  // written once, on the window's thread, before any window exists

// Opens WebKitGTK, which brings GTK, GLib and GObject with it; dlsym on its
// handle searches them all.
// False when they are not on the machine: then there is no window.
bool loadLibraries() {
  static bool loaded = [] {
    void* lib = dlopen("libwebkit2gtk-4.1.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (!lib) return false;
    bool all = true;
#define RESOLVE_CALL(name)                                           \
  gtk.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
  all = all && gtk.name != nullptr;
    WINDOW_CALLS(RESOLVE_CALL)
#undef RESOLVE_CALL
    return all;
  }();
  return loaded;
}

struct Window;

// One webview_dispatch call waiting for the main loop.
struct Dispatch {
  Window* w;
  void (*fn)(webview_t, void*);
  void* arg;
  guint source;
};

struct Window {
  GtkWidget* window = nullptr;  // null once GTK has destroyed it
  WebKitWebView* view = nullptr;
  bool running = false;        // inside webview_run's gtk_main
  bool quitRequested = false;  // terminate came before run
  std::mutex mu;
  std::set<Dispatch*> pending;  // guarded by mu; dispatches not yet run
};

Window* asWindow(webview_t w) {
  return static_cast<Window*>(w);
}

void quitLoop(Window* w) {
  if (w->running) {
    w->running = false;
    gtk.gtk_main_quit();
  } else {
    w->quitRequested = true;
  }
}

// The player closed the window.
void onDestroy(GtkWidget*, gpointer data) {
  Window* w = static_cast<Window*>(data);
  w->window = nullptr;
  w->view = nullptr;
  quitLoop(w);
}

// Without developer tools there is nothing useful in the page's context menu.
gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                       gpointer) {
  return TRUE;
}

gboolean runDispatch(gpointer data) {
  Dispatch* d = static_cast<Dispatch*>(data);
  {
    std::lock_guard<std::mutex> lock(d->w->mu);
    d->w->pending.erase(d);
  }
  d->fn(d->w, d->arg);
  delete d;
  return G_SOURCE_REMOVE;
}

}  // namespace

extern "C" {

webview_t webview_create(int debug, void* parent) {
  // Only top-level windows are made here.
  if (parent != nullptr) return nullptr;
  if (!loadLibraries() || !gtk.gtk_init_check(nullptr, nullptr)) return nullptr;

  Window* w = new Window;
  w->window = gtk.gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk.gtk_window_set_position(reinterpret_cast<GtkWindow*>(w->window), GTK_WIN_POS_CENTER);
  gtk.g_signal_connect_data(w->window, "destroy", G_CALLBACK(onDestroy), w, nullptr,
                            GConnectFlags(0));

  w->view = reinterpret_cast<WebKitWebView*>(gtk.webkit_web_view_new());
  WebKitSettings* settings = gtk.webkit_web_view_get_settings(w->view);
  gtk.webkit_settings_set_enable_developer_extras(settings, debug != 0);
  // The page is small and mostly still; software drawing spares it the GL
  // drivers of the machine, which in virtual displays and on some older
  // systems leave an accelerated view blank.
  gtk.webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (!debug) {
    gtk.g_signal_connect_data(w->view, "context-menu", G_CALLBACK(onContextMenu), nullptr, nullptr,
                              GConnectFlags(0));
  }
  // The page paints its own dark background; this keeps the first frame
  // from flashing white.
  GdkRGBA background = {0x17 / 255.0, 0x13 / 255.0, 0x0f / 255.0, 1.0};
  gtk.webkit_web_view_set_background_color(w->view, &background);
  gtk.gtk_container_add(reinterpret_cast<GtkContainer*>(w->window),
                        reinterpret_cast<GtkWidget*>(w->view));
  return w;
}

webview_error_t webview_destroy(webview_t handle) {
  Window* w = asWindow(handle);
  if (w == nullptr) return WEBVIEW_ERROR_UNSPECIFIED;
  {
    std::lock_guard<std::mutex> lock(w->mu);
    for (Dispatch* d : w->pending) {
      gtk.g_source_remove(d->source);
      delete d;
    }
    w->pending.clear();
  }
  if (w->window != nullptr) {
    GtkWidget* window = w->window;
    gtk.g_signal_handlers_disconnect_matched(
        window, GSignalMatchType(G_SIGNAL_MATCH_FUNC | G_SIGNAL_MATCH_DATA), 0, 0, nullptr,
        reinterpret_cast<gpointer>(onDestroy), w);
    w->window = nullptr;
    w->view = nullptr;
    gtk.gtk_widget_destroy(window);
  }
  // Let GTK finish tearing the window down before the process goes on.
  while (gtk.gtk_events_pending()) gtk.gtk_main_iteration_do(FALSE);
  delete w;
  return WEBVIEW_ERROR_OK;
}

webview_error_t webview_run(webview_t handle) {
  Window* w = asWindow(handle);
  if (w == nullptr) return WEBVIEW_ERROR_UNSPECIFIED;
  if (w->quitRequested || w->window == nullptr) {
    w->quitRequested = false;
    return WEBVIEW_ERROR_OK;
  }
  // Shown only now, once title, size and page are set, so that the window
  // appears once, centred at its final size.
  gtk.gtk_widget_show_all(w->window);
  w->running = true;
  gtk.gtk_main();
  w->running = false;
  return WEBVIEW_ERROR_OK;
}

webview_error_t webview_terminate(webview_t handle) {
  Window* w = asWindow(handle);
  if (w == nullptr) return WEBVIEW_ERROR_UNSPECIFIED;
  quitLoop(w);
  return WEBVIEW_ERROR_OK;
}

webview_error_t webview_dispatch(webview_t handle, void (*fn)(webview_t, void*), void* arg) {
  Window* w = asWindow(handle);
  if (w == nullptr || fn == nullptr) return WEBVIEW_ERROR_UNSPECIFIED;
  Dispatch* d = new Dispatch{w, fn, arg, 0};
  // Held across g_idle_add so that runDispatch, which may start on the main
  // thread at once, finds the source id recorded.
  std::lock_guard<std::mutex> lock(w->mu);
  d->source = gtk.g_idle_add_full(G_PRIORITY_HIGH_IDLE, runDispatch, d, nullptr);
  w->pending.insert(d);
  return WEBVIEW_ERROR_OK;
}

webview_error_t webview_set_title(webview_t handle, const char* title) {
  Window* w = asWindow(handle);
  if (w == nullptr || w->window == nullptr || title == nullptr) return WEBVIEW_ERROR_UNSPECIFIED;
  gtk.gtk_window_set_title(reinterpret_cast<GtkWindow*>(w->window), title);
  return WEBVIEW_ERROR_OK;
}

webview_error_t webview_set_size(webview_t handle, int width, int height, webview_hint_t hints) {
  Window* w = asWindow(handle);
  if (w == nullptr || w->window == nullptr || width <= 0 || height <= 0)
    return WEBVIEW_ERROR_UNSPECIFIED;
  GtkWindow* window = reinterpret_cast<GtkWindow*>(w->window);
  gtk.gtk_window_set_resizable(window, hints != WEBVIEW_HINT_FIXED);
  switch (hints) {
    case WEBVIEW_HINT_FIXED:
      // The size request sits on the view, so the page gets exactly
      // width × height whatever the decorations take.
      gtk.gtk_widget_set_size_request(reinterpret_cast<GtkWidget*>(w->view), width, height);
      gtk.gtk_window_resize(window, width, height);
      break;
    case WEBVIEW_HINT_MIN: gtk.gtk_widget_set_size_request(w->window, width, height); break;
    case WEBVIEW_HINT_MAX: {
      GdkGeometry g = {};
      g.max_width = width;
      g.max_height = height;
      gtk.gtk_window_set_geometry_hints(window, nullptr, &g, GDK_HINT_MAX_SIZE);
      break;
    }
    default: gtk.gtk_window_resize(window, width, height); break;
  }
  return WEBVIEW_ERROR_OK;
}

webview_error_t webview_navigate(webview_t handle, const char* url) {
  Window* w = asWindow(handle);
  if (w == nullptr || w->view == nullptr || url == nullptr) return WEBVIEW_ERROR_UNSPECIFIED;
  gtk.webkit_web_view_load_uri(w->view, url);
  return WEBVIEW_ERROR_OK;
}

}  // extern "C"
