#include "server.h"

#include <httplib.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

#include "assets.h"
#include "digest.h"
#include "fatal.h"
#include "host.h"
#include "jsonio.h"
#include "mode.h"
#include "quit.h"
#include "state.h"
#include "text.h"
#include "window.h"

namespace {

using httplib::Request;
using httplib::Response;

const char kOkBody[] = R"({"ok":true})";
// The one line on standard error when the page could be shown nowhere.
const char kOpenInBrowser[] =
    "Не удалось открыть ни окно, ни браузер: открой этот адрес в браузере.";
const char kJsonType[] = "application/json";
const char kTextType[] = "text/plain; charset=utf-8";

// One thread per connection: a keep-alive connection held open by the page,
// or a slow closeLauncher, never holds up another request.
class ConnectionTasks : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    try {
      std::thread(fn).detach();
    } catch (const std::system_error&) {
      fn();  // no thread to be had: serve it on the accepting one
    }
  }
  void shutdown() override {}
};

std::string recordBody(const Json& record) {
  return writeJson(record, JsonStyle{0, false, false, true});
}

std::string contentTypeFor(const std::string& path) {
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".css")) return "text/css; charset=utf-8";
  if (path.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (path.ends_with(".png")) return "image/png";
  if (path.ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

// The built-in "ui" folder; "/" and any path ending in "/" mean its
// index.html.
void serveStatic(const Request& req, Response& res) {
  std::string path = req.path;
  if (path.empty() || path.back() == '/') path += "index.html";
  bool found = false;
  std::string_view data;
  if (path.front() == '/' && path.find("..") == std::string::npos) {
    data = builtinFile("ui" + path, &found);
  }
  if (!found) {
    res.status = 404;
    res.set_content("404 page not found\n", kTextType);
    return;
  }
  res.set_content(std::string(data), contentTypeFor(path));
}

bool tokenMatches(const std::string& token, const std::string& given) {
  return given.size() == token.size() && equalConstantTime(given, token);
}

httplib::Server::Handler gated(const std::string& token, QuitWatch& quit,
                               httplib::Server::Handler handler) {
  return [token, &quit, handler](const Request& req, Response& res) {
    // A header given twice is refused whichever copy holds the token: a
    // proxy on the way may have picked the other one.
    if (req.get_header_value_count("X-Token") != 1 ||
        !tokenMatches(token, req.get_header_value("X-Token"))) {
      res.status = 403;
      res.set_content("forbidden\n", kTextType);
      return;
    }
    quit.lastCall.store(unixNow());
    handler(req, res);
  };
}

// Exact paths with a catch-all; the method is never looked at.
struct Router {
  std::map<std::string, httplib::Server::Handler> paths;
  httplib::Server::Handler fallback;

  void dispatch(const Request& req, Response& res) const {
    auto it = paths.find(req.path);
    (it != paths.end() ? it->second : fallback)(req, res);
  }
};

// httplib reads a body only for some methods, and for those it waits for the
// connection to close when the request gives no length; a request without
// Content-Length or Transfer-Encoding has no body, so it is routed before
// httplib tries.
void serveWith(httplib::Server& http, std::shared_ptr<const Router> router) {
  http.set_pre_routing_handler([router](const Request& req, Response& res) {
    if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    router->dispatch(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  auto all = [router](const Request& req, Response& res) { router->dispatch(req, res); };
  http.Get(".*", all);
  http.Post(".*", all);
  http.Put(".*", all);
  http.Patch(".*", all);
  http.Delete(".*", all);
  http.Options(".*", all);
}

void registerRoutes(httplib::Server& http, const std::string& token, Installer& in, QuitWatch& quit,
                    RunFn run) {
  auto router = std::make_shared<Router>();
  router->fallback = serveStatic;
  router->paths["/icon.png"] = [&in](const Request&, Response& res) {
    res.set_content(in.icon, "image/png");
  };
  auto api = [&](const std::string& path, httplib::Server::Handler h) {
    router->paths[path] = gated(token, quit, std::move(h));
  };
  api("/api/state", [&in](const Request&, Response& res) {
    res.set_content(recordBody(stateToJson(currentState(in))), kJsonType);
  });
  api("/api/install", [&in, run](const Request& req, Response& res) {
    ModeChoice mode = chooseMode(modeFromBody(req.body));
    if (mode.mode == InstallMode::Other) {
      res.status = 400;
      res.set_content("bad mode\n", kTextType);
      return;
    }
    // start() decides under the tracker's lock, so of simultaneous requests
    // only one begins a run; the others find it going and start nothing.
    if (in.progress.start(mode.name)) {
      try {
        std::thread(run, mode).detach();
      } catch (const std::system_error& e) {
        // The admitted run must still end, or no other could ever start.
        in.progress.finish(errorf("Не удалось начать установку: {}", e.what()), "");
      }
    }
    res.set_content(kOkBody, kJsonType);
  });
  api("/api/progress", [&in](const Request&, Response& res) {
    res.set_content(recordBody(snapshotToJson(in.progress.snapshot())), kJsonType);
  });
  api("/api/close-launcher", [](const Request&, Response& res) {
    host().closeLauncher();
    res.set_content(kOkBody, kJsonType);
  });
  api("/api/open-launcher", [](const Request& req, Response& res) {
    bool ok = host().openLauncher(parseInstallMode(modeFromBody(req.body)));
    res.set_content(recordBody(Json{{"ok", ok}}), kJsonType);
  });
  api("/api/open-log", [&in](const Request&, Response& res) {
    host().openPath(logPath(in.pack.ID));
    res.set_content(kOkBody, kJsonType);
  });
  api("/api/quit", [&quit](const Request&, Response& res) {
    res.set_content(kOkBody, kJsonType);
    // The answer is written once this handler returns; the sequence waits
    // long enough for it to reach the page.
    startQuitSequence(quit);
  });
  serveWith(http, router);
}

[[noreturn]] void endProcess() {
  // An install or a request may still be running: leave without destroying
  // what they use.
  fflush(nullptr);
  _exit(0);
}

}  // namespace

std::string ControlServer::pageURL() const {
  return "http://127.0.0.1:" + std::to_string(port) + "/#" + token;
}

Result<std::string> newToken() {
  unsigned char bytes[16];
  if (!randomBytes(bytes, sizeof bytes)) {
    return {"", Error::make("нет случайных байтов для ключа доступа")};
  }
  return {hexText(bytes, sizeof bytes), Error()};
}

std::string modeFromBody(std::string_view body) {
  Result<Json> parsed = parseFirstJsonValue(body);
  if (parsed.err || !parsed.value.is_object()) return "";
  std::string mode;
  for (const auto& [key, value] : parsed.value.items()) {
    if (key.size() != 4 || strncasecmp(key.c_str(), "mode", 4) != 0) continue;
    // Later keys win, as when the object is read into a record; a value that
    // is not text makes the body unreadable.
    if (value.is_null()) continue;
    if (!value.is_string()) return "";
    mode = value.get<std::string>();
  }
  return mode;
}

Result<ControlServer> startControlServer(Installer& in, RunFn run) {
  Result<std::string> token = newToken();
  if (token.err) return {{}, token.err};
  ControlServer s;
  s.token = token.value;
  s.http = new httplib::Server;
  s.http->new_task_queue = [] { return new ConnectionTasks; };
  // The page's bodies are a few bytes; nothing else is ours to accept.
  s.http->set_payload_max_length(1 << 20);
  s.quit = new QuitWatch;
  registerRoutes(*s.http, s.token, in, *s.quit, std::move(run));
  auto listener = std::make_shared<socket_t>(INVALID_SOCKET);
  s.http->set_socket_options([listener](socket_t fd) {
    httplib::default_socket_options(fd);
    *listener = fd;
  });
  errno = 0;
  s.port = s.http->bind_to_any_port("127.0.0.1");
  if (s.port < 0) {
    int e = errno;
    delete s.http;
    delete s.quit;
    return {{}, errnoError("listen tcp", "127.0.0.1:0", e)};
  }
  // httplib listens with a backlog of 5, which a page opening its
  // connections at once can overflow; widen it.
  if (*listener != INVALID_SOCKET) listen(*listener, SOMAXCONN);
  httplib::Server* http = s.http;
  std::thread([http] { http->listen_after_bind(); }).detach();
  return {s, Error()};
}

void stopControlServer(const ControlServer& s) {
  s.http->stop();
}

void runWindowMode(Installer& in, RunFn run) {
  Result<ControlServer> srv = startControlServer(in, std::move(run));
  if (srv.err) fatal("Не удалось запустить установщик: " + srv.err.text());
  std::string url = srv.value.pageURL();
  if (host().env("BRISVALDINE_BROWSER") == "1") {
    printf("%s\n", url.c_str());
    fflush(stdout);
  } else {
    if (openWindow(in.pack.Name + " — установка", url, in.pack.ID)) endProcess();
    if (!host().openBrowser(url)) {
      // No window and no browser (a machine without a display): the address
      // goes where BRISVALDINE_BROWSER=1 puts it, for a browser elsewhere.
      printf("%s\n", url.c_str());
      fflush(stdout);
      fprintf(stderr, "%s\n", kOpenInBrowser);
      fflush(stderr);
    }
  }
  QuitWatch& quit = *srv.value.quit;
  quit.lastCall.exchange(unixNow());
  runIdleWatchdog(quit, in.progress);
  endProcess();
}
