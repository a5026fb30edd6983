// The window mode: the loopback control server, the page, and the window or
// the browser.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "error.h"
#include "installer.h"
#include "mode.h"
#include "quit.h"

// What "/api/install" starts on a task of its own with the mode the page
// chose (the install run, given by main).
using RunFn = std::function<void(const ModeChoice&)>;

// Serves the page and its API on 127.0.0.1, shows it, and ends the process
// with status 0 when the player is done (the window closed, the quit request,
// or the idle watchdog), without waiting for an install still running. The
// page reads in's pack, state and tracker.
void runWindowMode(Installer& in, RunFn run);

namespace httplib {
class Server;
}

struct ControlServer {
  std::string token;  // 32 lower-case hex digits
  int port = 0;
  httplib::Server* http = nullptr;  // lives until the process ends
  QuitWatch* quit = nullptr;        // the same

  // "http://127.0.0.1:PORT/#TOKEN": the token only in the fragment, so it
  // never travels in a request line.
  std::string pageURL() const;
};

// 16 bytes from the system's cryptographic random source, as hex.
Result<std::string> newToken();

// The value of "mode" in a JSON object body, its key in any letter case and
// its value as sent; "" when the body is no such object.
std::string modeFromBody(std::string_view body);

// Creates the token, opens the listener on 127.0.0.1 with a port the system
// picks, and serves the page and the API on a task of its own; each
// connection gets a task of its own. run is what "/api/install" starts on a
// new task once in.progress has admitted the run; in lives until the process
// ends.
Result<ControlServer> startControlServer(Installer& in, RunFn run);

// Stops accepting connections (tests). The server object stays allocated, as
// connections being served may still use it.
void stopControlServer(const ControlServer& s);
