/*
 * Serves scripted answers over real sockets, so a client under test meets real network failures. A
 * request is first logged and counted as in progress, then the catch-all route hands it to
 * serve(), which picks an answer by path and sets either a body or a provider that cpp-httplib
 * calls later to send, cut or delay the bytes. A logger callback counts the request out again.
 * Tests, the listening thread and the pool threads share the state in Impl under one mutex.
 * Shutting down wakes paused answers first and joins the listening thread last.
 */
#include "testsupport_httpserver.h"

#include <httplib.h>
#include <strings.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "testsupport_sockets.h"

Reply Reply::ok(std::string body) {
  Reply r;
  r.body = std::move(body);
  return r;
}

Reply Reply::status(int code, std::string body) {
  Reply r;
  r.code = code;
  r.body = std::move(body);
  return r;
}

Reply Reply::redirect(const std::string& to, int code) {
  Reply r;
  r.code = code;
  r.headers.emplace_back("Location", to);
  // The body stays empty, so serve() sends the Location header without any content.
  return r;
}

Reply Reply::chunked(std::string body) {
  Reply r = ok(std::move(body));
  r.mode = Body::Chunked;
  return r;
}

Reply Reply::cutShort(std::string body, size_t keep, bool withLength) {
  Reply r = ok(std::move(body));
  r.mode = withLength ? Body::CutShort : Body::CutChunked;
  // May exceed the body; serve() lowers it to the body's size.
  r.keep = keep;
  return r;
}

Reply Reply::reset(std::string body, size_t keep) {
  Reply r = ok(std::move(body));
  r.mode = Body::Reset;
  r.keep = keep;
  return r;
}

Reply Reply::stall(std::string body, size_t keep, std::chrono::milliseconds pause) {
  Reply r = ok(std::move(body));
  r.mode = Body::Stall;
  r.keep = keep;
  r.pause = pause;
  return r;
}

Reply Reply::trickle(std::string body, std::chrono::milliseconds every) {
  Reply r = ok(std::move(body));
  r.mode = Body::Trickle;
  // The pause comes before each byte, the first included: 5 bytes at 100 ms take about 500 ms.
  r.pause = every;
  return r;
}

Reply Reply::slow(std::string body, std::chrono::milliseconds delay) {
  Reply r = ok(std::move(body));
  // The mode stays Whole: the answer is late but complete, unlike stall(), which falls silent
  // midway.
  r.delay = delay;
  return r;
}

Reply Reply::headersThenSilence(int code, std::chrono::milliseconds pause) {
  // The 100 bytes are never sent. They give Content-Length something to promise, so the client has
  // a body to wait for.
  Reply r = status(code, std::string(100, 'x'));
  r.mode = Body::HeadSilent;
  r.pause = pause;
  return r;
}

Reply Reply::headersThenReset(int code) {
  Reply r = status(code, std::string(100, 'x'));
  r.mode = Body::HeadReset;
  return r;
}

std::string ServedRequest::header(const std::string& name) const {
  // Names are stored as sent in a map that tells case apart, so find() would miss "content-type"
  // for "Content-Type"; hence the walk.
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  }
  return "";
}

struct TestHttpServer::Impl {
  httplib::Server svr;
  std::thread thread;

  mutable std::mutex mu;  // guards everything below
  std::condition_variable stopCv;
  bool stopping = false;
  std::map<std::string, Reply> replies;
  std::map<std::string, std::deque<Reply>> queued;
  std::map<std::string, std::function<void(const httplib::Request&, httplib::Response&)>> handlers;
  std::vector<ServedRequest> log;
  int inFlight = 0;
  int peak = 0;

  // Sleeps for d, or less when the server stops; false when it stopped.
  bool pause(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lock(mu);
    // wait_for() gives the predicate's last value, so true means stopping and the negation turns a
    // full pause into true. Once the server is stopping, further pauses end at once.
    return !stopCv.wait_for(lock, d, [&] { return stopping; });
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    Reply r;
    std::function<void(const httplib::Request&, httplib::Response&)> custom;
    bool found = true;
    {
      // Held only while choosing. pause() locks mu again, and a custom handler may call count() or
      // on(), so either would deadlock if the lock were still held.
      std::lock_guard<std::mutex> lock(mu);
      auto q = queued.find(req.path);
      if (q != queued.end() && !q->second.empty()) {
        // Moved out because a queued answer is used once; the one from on() is copied below since
        // later requests need it again.
        r = std::move(q->second.front());
        q->second.pop_front();
      } else if (auto it = replies.find(req.path); it != replies.end()) {
        r = it->second;
      } else if (auto h = handlers.find(req.path); h != handlers.end()) {
        custom = h->second;
      } else {
        found = false;
      }
    }
    if (custom) {
      custom(req, res);
      return;
    }
    if (!found) {
      res.status = 404;
      res.set_content("Not Found", "text/plain");
      return;
    }
    // When the server stops during the delay, the response is left as it was.
    if (r.delay.count() > 0 && !pause(r.delay)) return;
    res.status = r.code;
    for (const auto& [k, v] : r.headers) res.set_header(k, v);
    // The providers run after serve() has returned, so they share ownership of the body; the pause
    // and the ports are captured by value for the same reason.
    auto body = std::make_shared<std::string>(std::move(r.body));
    size_t keep = std::min(r.keep, body->size());
    auto pauseLen = r.pause;
    const int localPort = req.local_port, remotePort = req.remote_port;
    switch (r.mode) {
      case Reply::Body::Whole:
        if (!body->empty()) res.set_content(*body, r.contentType.c_str());
        break;
      case Reply::Body::Chunked:
        res.set_chunked_content_provider(r.contentType,
                                         [body](size_t off, httplib::DataSink& sink) {
                                           // Sends at most 16384 bytes a call: 40000 bytes go as
                                           // 16384, 16384 and 7232, and the third call ends the
                                           // body. An empty body writes nothing and is done on the
                                           // first call.
                                           size_t n = std::min<size_t>(16384, body->size() - off);
                                           if (n > 0 && !sink.write(body->data() + off, n))
                                             return false;
                                           if (off + n >= body->size()) sink.done();
                                           return true;
                                         });
        break;
      case Reply::Body::CutShort:
        res.set_content_provider(body->size(), r.contentType,
                                 [body, keep](size_t, size_t, httplib::DataSink& sink) {
                                   if (keep > 0) sink.write(body->data(), keep);
                                   // Returning false tells cpp-httplib that the provider failed,
                                   // so it gives up the response and closes the connection. The
                                   // modes below that break off rely on the same thing.
                                   return false;
                                 });
        break;
      case Reply::Body::CutChunked:
        res.set_chunked_content_provider(r.contentType,
                                         [body, keep](size_t, httplib::DataSink& sink) {
                                           if (keep > 0) sink.write(body->data(), keep);
                                           return false;
                                         });
        break;
      case Reply::Body::Reset:
        res.set_content_provider(
            body->size(), r.contentType,
            [body, keep, localPort, remotePort](size_t, size_t, httplib::DataSink& sink) {
              if (keep > 0) sink.write(body->data(), keep);
              // A provider gets a sink and not the socket, so the connection is identified by its
              // two ports. The kept bytes are written first, so that they go out ahead of the
              // reset.
              resetOnClose(localPort, remotePort);
              return false;
            });
        break;
      case Reply::Body::Stall:
        res.set_content_provider(
            body->size(), r.contentType,
            [this, body, keep, pauseLen](size_t, size_t, httplib::DataSink& sink) {
              if (keep > 0) sink.write(body->data(), keep);
              // The result doesn't matter: the answer is abandoned after the pause either way, and
              // a stopping server only gets there sooner.
              pause(pauseLen);
              return false;
            });
        break;
      case Reply::Body::HeadSilent:
        // cpp-httplib sends the header block before it asks the provider.
        res.set_content_provider(body->size(), r.contentType,
                                 [this, pauseLen](size_t, size_t, httplib::DataSink&) {
                                   pause(pauseLen);
                                   return false;
                                 });
        break;
      case Reply::Body::HeadReset:
        res.set_content_provider(body->size(), r.contentType,
                                 [localPort, remotePort](size_t, size_t, httplib::DataSink&) {
                                   resetNow(localPort, remotePort);
                                   return false;
                                 });
        break;
      case Reply::Body::Trickle:
        res.set_content_provider(
            body->size(), r.contentType,
            [this, body, pauseLen](size_t off, size_t, httplib::DataSink& sink) {
              if (!pause(pauseLen)) return false;
              // cpp-httplib calls again with off moved on until the promised length is sent, so a
              // 3-byte body takes calls at 0, 1 and 2.
              return sink.write(body->data() + off, 1);
            });
        break;
    }
  }
};

TestHttpServer::TestHttpServer() : TestHttpServer(0) {}

TestHttpServer::TestHttpServer(int port) : impl_(new Impl) {
  Impl* im = impl_.get();
  // One pool thread per connection; curl keeps its connections open, so
  // leave plenty of room.
  im->svr.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // Runs before routing, so mounted files and paths answered with 404 are logged too. Returning
  // Unhandled lets the routing go on.
  im->svr.set_pre_routing_handler([im](const httplib::Request& req, httplib::Response&) {
    ServedRequest s;
    s.method = req.method;
    s.path = req.path;
    s.target = req.target;
    for (const auto& [k, v] : req.headers) s.headers.emplace(k, v);
    std::lock_guard<std::mutex> lock(im->mu);
    im->log.push_back(std::move(s));
    // Raised before the comparison, so the request counts itself: a third one arriving beside two
    // makes the peak 3.
    im->peak = std::max(im->peak, ++im->inFlight);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Called once the response, body included, has been written or abandoned.
  im->svr.set_logger([im](const httplib::Request&, const httplib::Response&) {
    std::lock_guard<std::mutex> lock(im->mu);
    im->inFlight--;
  });
  // Must come before the bind, which creates the socket these options are applied to.
  listenExclusively(im->svr);
  // cpp-httplib uses GET routes for HEAD as well; requests with other methods are logged but do
  // not reach serve().
  im->svr.Get(".*",
              [im](const httplib::Request& req, httplib::Response& res) { im->serve(req, res); });
  if (port == 0) {
    port_ = im->svr.bind_to_any_port("127.0.0.1");
  } else if (im->svr.bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  // Catches both failures: port_ is still 0 when the fixed port was refused, and
  // bind_to_any_port() gives a negative number. No thread has started yet, so throwing here leaves
  // nothing to join.
  if (port_ <= 0)
    throw std::runtime_error("test server: cannot listen on 127.0.0.1:" + std::to_string(port));
  // Binding has already happened on the caller's thread, so port_ is final and only the accepting
  // runs in the background.
  im->thread = std::thread([im] { im->svr.listen_after_bind(); });
  // stop() does nothing until the server runs.
  while (!im->svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestHttpServer::~TestHttpServer() {
  {
    // Set under the lock so that a thread about to wait in pause() cannot miss the change and
    // sleep its full time.
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->stopCv.notify_all();
  impl_->svr.stop();
  // Idle keep-alive connections would hold the server's threads for seconds.
  shutDownConnections(port_);
  // The callbacks hold raw pointers to Impl, so the listening thread has to end before impl_ is
  // destroyed.
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string TestHttpServer::base() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}
std::string TestHttpServer::url(const std::string& path) const {
  return base() + path;
}

void TestHttpServer::on(const std::string& path, Reply r) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->replies[path] = std::move(r);
}

void TestHttpServer::onNext(const std::string& path, Reply r) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Adds to the queue, while on() replaces. Two calls answer the next two requests in that order.
  impl_->queued[path].push_back(std::move(r));
}

void TestHttpServer::handle(const std::string& path,
                            std::function<void(const httplib::Request&, httplib::Response&)> fn) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Looked up last: an answer from on() for the same path hides the handler, and a queued one goes
  // before it.
  impl_->handlers[path] = std::move(fn);
}

void TestHttpServer::mount(const std::string& prefix, const std::string& dir) {
  // cpp-httplib tries mounted folders before routes, so a file that exists there wins over an
  // answer set with on() for its path.
  impl_->svr.set_mount_point(prefix, dir);
}

std::vector<ServedRequest> TestHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->log;
}

int TestHttpServer::count(const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return int(std::count_if(impl_->log.begin(), impl_->log.end(),
                           [&](const ServedRequest& s) { return s.path == path; }));
}

int TestHttpServer::peakConcurrent() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->peak;
}

void TestHttpServer::clearLog() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->log.clear();
  // Not 0, because requests still running belong to the new peak: with two in progress it restarts
  // at 2. inFlight itself is kept, since each of them will still lower it when it ends.
  impl_->peak = impl_->inFlight;
}

void listenExclusively(httplib::Server& server) {
  // Replaces the library's own option callback, so its port sharing is not switched on.
  // SO_REUSEADDR still lets a new run take the fixed port while old connections linger in
  // TIME_WAIT.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
  });
}
