// Builds without a window toolkit: the page always opens in the browser.
#include "window.h"

bool openWindow(const std::string&, const std::string&, const std::string&) {
  return false;
}

void closeWindow() {}
