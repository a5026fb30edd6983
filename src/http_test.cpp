#include "http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "testsupport_tls.h"

// Every TLS connection shares one certificate store; the peer is still
// checked against it, on the first connection and on the ones after it.
TEST(HttpTls, UntrustedCertificateFailsEveryConnection) {
  SKIP_WITHOUT_TLS_SERVER();
  SelfSignedServer srv;
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    bool head = false;
    HttpRequest req;
    req.url = srv.url();
    Error err = httpGet(
        req,
        [&](const HttpHead&) -> Error {
          head = true;
          return {};
        },
        [](std::string_view) -> Error { return {}; });
    ASSERT_TRUE(err);
    EXPECT_NE(err.text().find("certificate"), std::string::npos) << err.text();
    EXPECT_FALSE(head);
  }
  EXPECT_EQ(srv.handshakes(), 0);
}

// The shared store is loaded at the first TLS connection. Four threads open
// their first connections at once (ctest runs each test in a process of its
// own, so these are the process's first): each finds the store loaded once
// and whole, and each still refuses the untrusted peer. ThreadSanitizer runs
// this one for the load's race.
TEST(HttpTls, FirstConnectionsAtOnce) {
  SKIP_WITHOUT_TLS_SERVER();
  SelfSignedServer srv;
  constexpr int kThreads = 4;
  std::atomic<int> ready{0};
  std::vector<std::string> errors(kThreads);
  std::vector<int> heads(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++) {
    threads.emplace_back([&, i] {
      ready++;
      while (ready.load() < kThreads) std::this_thread::yield();
      HttpRequest req;
      req.url = srv.url();
      Error err = httpGet(
          req,
          [&](const HttpHead&) -> Error {
            heads[size_t(i)]++;
            return {};
          },
          [](std::string_view) -> Error { return {}; });
      errors[size_t(i)] = err ? err.text() : "(no error)";
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; i++) {
    SCOPED_TRACE(i);
    EXPECT_NE(errors[size_t(i)].find("certificate"), std::string::npos) << errors[size_t(i)];
    EXPECT_EQ(heads[size_t(i)], 0);
  }
  EXPECT_EQ(srv.handshakes(), 0);
}
