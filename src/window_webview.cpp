#include <mutex>

#include "webview_api.h"
#include "window.h"

namespace {

constexpr int kWidth = 760;
constexpr int kHeight = 560;

std::mutex windowMu;
webview_t installerWindow = nullptr;  // guarded by windowMu

void terminateOnWindowThread(webview_t w, void*) {
  webview_terminate(w);
}

}  // namespace

bool openWindow(const std::string& title, const std::string& url, const std::string&) {
  webview_t w = webview_create(/*debug=*/0, /*window=*/nullptr);
  {
    std::lock_guard<std::mutex> lock(windowMu);
    installerWindow = w;
  }
  if (w == nullptr) return false;
  webview_set_title(w, title.c_str());
  webview_set_size(w, kWidth, kHeight, WEBVIEW_HINT_FIXED);
  webview_navigate(w, url.c_str());
  webview_run(w);
  // Cleared before destroy, so a late closeWindow from the quit task cannot
  // dispatch onto a window that is gone.
  {
    std::lock_guard<std::mutex> lock(windowMu);
    installerWindow = nullptr;
  }
  webview_destroy(w);
  return true;
}

void closeWindow() {
  std::lock_guard<std::mutex> lock(windowMu);
  if (installerWindow == nullptr) return;
  webview_dispatch(installerWindow, terminateOnWindowThread, nullptr);
}
