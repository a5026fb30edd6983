// The installer window: the page in a native window of fixed size that hosts
// the platform's web engine.
#pragma once

#include <string>

// Shows `url` in a 760 × 560 window titled `title` and blocks until the window
// has closed (by the player, or by closeWindow). A window whose web engine
// needs a profile folder keeps it in the installer's own folder, toolsDir(packID).
// Returns false at once, showing nothing, when no window can be made (for
// example, no display). Call it on the main thread, at most once per process.
bool openWindow(const std::string& title, const std::string& url, const std::string& packID);

// Ends the window's event loop from any thread; returns without waiting.
// Does nothing when there is no window.
void closeWindow();
