// The calls of the webview library's C API that the window uses. On macOS the
// library itself provides it; on Linux window_gtk.cpp does, over GTK 3 and
// WebKitGTK.
#pragma once

extern "C" {

typedef void* webview_t;

typedef enum {
  WEBVIEW_ERROR_UNSPECIFIED = -1,
  WEBVIEW_ERROR_OK = 0,
} webview_error_t;

typedef enum {
  WEBVIEW_HINT_NONE = 0,
  WEBVIEW_HINT_MIN = 1,
  WEBVIEW_HINT_MAX = 2,
  WEBVIEW_HINT_FIXED = 3,  // the user cannot resize the window
} webview_hint_t;

// Returns null when no window can be made.
webview_t webview_create(int debug, void* window);
webview_error_t webview_destroy(webview_t w);
webview_error_t webview_run(webview_t w);
webview_error_t webview_terminate(webview_t w);
// The only call that may come from another thread: runs fn(w, arg) on the
// window's thread.
webview_error_t webview_dispatch(webview_t w, void (*fn)(webview_t w, void* arg), void* arg);
webview_error_t webview_set_title(webview_t w, const char* title);
webview_error_t webview_set_size(webview_t w, int width, int height, webview_hint_t hints);
webview_error_t webview_navigate(webview_t w, const char* url);

}  // extern "C"
