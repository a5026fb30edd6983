// fake-site ROOT [PORT]: writes a small demo pack under ROOT (manifest, mods,
// settings archive, a stand-in NeoForge installer and Java) and serves it on
// 127.0.0.1:PORT (default: the loopback build's port) until interrupted.
// Used by `make demo` and the page tests against the real program.
#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "testsupport_fakesite.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: fake-site ROOT [PORT]\n");
    return 2;
  }
  int port = argc > 2 ? std::stoi(argv[2]) : 47831;
  FakeSite site;
  site.root = argv[1];
  site.baseURL = "http://127.0.0.1:" + std::to_string(port);
  for (int i = 1; i <= 8; i++) {
    site.mods.push_back({"demo-mod-" + std::to_string(i) + ".jar",
                         std::string(size_t(i) * 300000, char('a' + i))});
  }
  writeFakeSite(site);

  httplib::Server server;
  server.set_mount_point("/", site.root);
  // A little latency per file, so the progress of a demo install can be seen.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    if (req.path.rfind("/mods/", 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // One line per request on standard error: what the installer fetched.
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    fprintf(stderr, "fake-site: %s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
  });
  // httplib's default SO_REUSEPORT would let a second site share the port and
  // take half the requests; a busy port must fail here instead.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (!server.bind_to_port("127.0.0.1", port)) {
    fprintf(stderr, "fake-site: port %d is busy\n", port);
    return 1;
  }
  printf("%s/pack/pack.json\n", site.baseURL.c_str());
  fflush(stdout);
  server.listen_after_bind();
  return 0;
}
