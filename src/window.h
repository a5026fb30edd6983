// The installer window: the page in a native window of its own.
#pragma once

#include <string>

// Shows url in a fixed-size window titled title and blocks until the window
// has closed; false at once when no window can be made.
bool openWindow(const std::string& title, const std::string& url);
// Asks the open window, from any thread, to close; does nothing without one.
void closeWindow();
