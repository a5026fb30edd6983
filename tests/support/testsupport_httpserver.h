// A small HTTP server for tests, on 127.0.0.1, that can be told per path how
// to misbehave: a status, a redirect, a body cut short or reset, a stall, a
// trickle, a chunked body. It logs every request and the peak number of
// requests in progress at once.
//
//   TestHttpServer srv;                       // system-chosen port
//   srv.on("/a.jar", Reply::ok(bytes));
//   srv.onNext("/a.jar", Reply::status(500)); // first request only, then "ok"
//   download(srv.url("/a.jar"), ...);
//   EXPECT_EQ(srv.count("/a.jar"), 2);
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
struct Response;
class Server;
}  // namespace httplib

// cpp-httplib shares a port between listeners by default (SO_REUSEPORT), so
// two test runs on the fixed end-to-end port would split each other's
// requests. With this, the second one fails to bind instead.
void listenExclusively(httplib::Server& server);

struct Reply {
  enum class Body {
    Whole,       // Content-Length and the whole body
    Chunked,     // no length: chunked transfer encoding
    CutShort,    // Content-Length of the whole, only `keep` bytes, then close
    CutChunked,  // chunked, `keep` bytes, then close without the last chunk
    Reset,       // Content-Length of the whole, `keep` bytes, then a TCP reset
    Stall,       // Content-Length of the whole, `keep` bytes, then silence for `pause`
    Trickle,     // the whole body, one byte every `pause`
    HeadSilent,  // the header block (Content-Length of the whole), then silence for `pause`
    HeadReset,   // the header block (Content-Length of the whole), then a TCP reset
  };

  int code = 200;
  std::string body;
  Body mode = Body::Whole;
  size_t keep = 0;
  std::chrono::milliseconds pause{0};
  // Wait this long before answering at all (a slow site).
  std::chrono::milliseconds delay{0};
  std::string contentType = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers;  // extra response headers

  static Reply ok(std::string body);
  static Reply status(int code, std::string body = "");
  // 302 to `to`: a path on this server ("/b") or a whole address.
  static Reply redirect(const std::string& to, int code = 302);
  static Reply chunked(std::string body);
  static Reply cutShort(std::string body, size_t keep, bool withLength = true);
  static Reply reset(std::string body, size_t keep);
  static Reply stall(std::string body, size_t keep, std::chrono::milliseconds pause);
  static Reply trickle(std::string body, std::chrono::milliseconds every);
  static Reply slow(std::string body, std::chrono::milliseconds delay);
  // The status line and headers arrive, then not one byte of the body.
  static Reply headersThenSilence(int code, std::chrono::milliseconds pause);
  static Reply headersThenReset(int code);
};

struct ServedRequest {
  std::string method;
  std::string path;                                   // without the query
  std::string target;                                 // as sent: path and query
  std::multimap<std::string, std::string> headers;    // names as sent
  std::string header(const std::string& name) const;  // first value, any case, or ""
};

class TestHttpServer {
 public:
  // On 127.0.0.1 with a port the system picks.
  TestHttpServer();
  // On 127.0.0.1:port (the end-to-end tests' fixed port); aborts the test
  // process if the port is taken.
  explicit TestHttpServer(int port);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  std::string base() const;                        // "http://127.0.0.1:PORT"
  std::string url(const std::string& path) const;  // base() + path

  // The answer for every request of path (exact, query ignored).
  void on(const std::string& path, Reply r);
  // Answers queued for path: each is used once, in order, before on()'s.
  void onNext(const std::string& path, Reply r);
  // Full control: the handler fills the response (cpp-httplib types).
  void handle(const std::string& path,
              std::function<void(const httplib::Request&, httplib::Response&)> fn);
  // Serves the files below dir under the address prefix ("/mods").
  void mount(const std::string& prefix, const std::string& dir);
  // Paths with no answer get 404 Not Found.

  std::vector<ServedRequest> requests() const;
  int count(const std::string& path) const;  // requests of path so far
  int peakConcurrent() const;                // most requests in progress at once
  void clearLog();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};
