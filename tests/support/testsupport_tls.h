// A TLS server on 127.0.0.1 with a certificate of its own making, which no
// CA store trusts. It accepts connections until it goes away and answers
// every completed handshake with an empty 200. Made with OpenSSL
// (testsupport_tls_openssl.cpp); where the tests have no OpenSSL (Windows,
// testsupport_tls_none.cpp) there is none, and its tests skip.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

class SelfSignedServer {
 public:
  SelfSignedServer();
  ~SelfSignedServer();
  SelfSignedServer(const SelfSignedServer&) = delete;
  SelfSignedServer& operator=(const SelfSignedServer&) = delete;
  std::string url() const;
  // How many handshakes completed so far.
  int handshakes() const;

  struct State;

 private:
  std::unique_ptr<State> s_;
};

// Whether this build's tests can start a SelfSignedServer.
bool haveTlsTestServer();
// Skips a test that needs the TLS test server, saying why.
#define SKIP_WITHOUT_TLS_SERVER()                                                    \
  do {                                                                               \
    if (!haveTlsTestServer()) GTEST_SKIP() << "no TLS test server here (OpenSSL's)"; \
  } while (0)
