// The window mode: the loopback control server, the page, and the window or
// the browser.
#pragma once

// Serves the page and its API on 127.0.0.1, shows it, and returns when the
// player is done (the window closed, the quit request, or the idle watchdog).
void runWindowMode();
