// fake-site ROOT [PORT]: writes a small demo pack under ROOT (manifest, mods,
// settings archive, a stand-in NeoForge installer and Java) and serves it on
// 127.0.0.1:PORT until interrupted. Without PORT, or with 0, it takes a free
// port. Its first line on standard output is the manifest's address; give
// the loopback build everything before "/pack/" as BRISVALDINE_E2E_SITE.
// Used by `make demo`, the page and window tests and the scripts.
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
  int port = argc > 2 ? std::stoi(argv[2]) : 0;
  httplib::Server server;
  // httplib's default SO_REUSEPORT would let a second site share the port and
  // take half the requests; a busy port must fail here instead.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    fprintf(stderr, "fake-site: port %s is busy\n", argc > 2 ? argv[2] : "0");
    return 1;
  }
  FakeSite site;
  site.root = argv[1];
  site.baseURL = "http://127.0.0.1:" + std::to_string(port);
  for (int i = 1; i <= 8; i++) {
    site.mods.push_back(
        {"demo-mod-" + std::to_string(i) + ".jar", std::string(size_t(i) * 300000, char('a' + i))});
  }
  writeFakeSite(site);

  server.set_mount_point("/", site.root);
  // A little latency per file, so the progress of a demo install can be seen.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    if (req.path.rfind("/mods/", 0) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // One line per request on standard error: what the installer fetched.
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    fprintf(stderr, "fake-site: %s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
  });
  printf("%s/pack/pack.json\n", site.baseURL.c_str());
  fflush(stdout);
  server.listen_after_bind();
  return 0;
}
