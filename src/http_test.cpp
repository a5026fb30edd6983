#include "http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A TLS server on 127.0.0.1 with a certificate of its own making, which no
// CA store trusts. It accepts connections until it goes away and answers
// every completed handshake with an empty 200.
class SelfSignedServer {
 public:
  SelfSignedServer() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);

    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 8);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    loop = std::thread([this] {
      for (;;) {
        int c = accept(fd, nullptr, nullptr);
        if (c < 0 || stopping) {
          if (c >= 0) close(c);
          return;
        }
        SSL* s = SSL_new(ctx);
        SSL_set_fd(s, c);
        if (SSL_accept(s) == 1) {
          handshakes++;
          const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
          SSL_write(s, reply, sizeof reply - 1);
          SSL_shutdown(s);
        }
        SSL_free(s);
        close(c);
      }
    });
  }
  ~SelfSignedServer() {
    stopping = true;
    shutdown(fd, SHUT_RDWR);  // wakes the accept
    loop.join();
    close(fd);
    SSL_CTX_free(ctx);
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port) + "/"; }

  std::atomic<int> handshakes{0};

 private:
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  SSL_CTX* ctx = nullptr;
  int fd = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread loop;
};

}  // namespace

// Every TLS connection shares one certificate store; the peer is still
// checked against it, on the first connection and on the ones after it.
TEST(HttpTls, UntrustedCertificateFailsEveryConnection) {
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
  EXPECT_EQ(srv.handshakes, 0);
}

// The shared store is loaded at the first TLS connection. Four threads open
// their first connections at once (ctest runs each test in a process of its
// own, so these are the process's first): each finds the store loaded once
// and whole, and each still refuses the untrusted peer. ThreadSanitizer runs
// this one for the load's race.
TEST(HttpTls, FirstConnectionsAtOnce) {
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
  EXPECT_EQ(srv.handshakes, 0);
}
