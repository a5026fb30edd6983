/*
 * Generates a P-256 key and a certificate signed with it, listens on loopback, and serves
 * connections one after another on a single thread. The constructor has the port before that
 * thread starts, so url() works as soon as the object exists. The thread and the owner share
 * State, which the destructor frees only after joining the thread.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "testsupport_tls.h"

struct SelfSignedServer::State {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  SSL_CTX* ctx = nullptr;
  int fd = -1;
  int port = 0;
  // Atomic because the serving thread and the owner's thread both touch these two.
  std::atomic<int> handshakes{0};
  std::atomic<bool> stopping{false};
  std::thread loop;
};

SelfSignedServer::SelfSignedServer() : s_(std::make_unique<State>()) {
  State& s = *s_;
  s.key = EVP_EC_gen("P-256");
  s.cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(s.cert), 1);
  // Valid from a minute ago until an hour from now, which tolerates a small clock difference.
  X509_gmtime_adj(X509_getm_notBefore(s.cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(s.cert), 3600);
  X509_set_pubkey(s.cert, s.key);
  X509_NAME* name = X509_get_subject_name(s.cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equal to subject, signed with its own key: self-signed.
  X509_set_issuer_name(s.cert, name);
  X509_sign(s.cert, s.key, EVP_sha256());
  s.ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(s.ctx, s.cert);
  SSL_CTX_use_PrivateKey(s.ctx, s.key);

  s.fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at 0, so the system picks a free one; getsockname below reads it back.
  bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(s.fd, 8);
  socklen_t len = sizeof a;
  getsockname(s.fd, reinterpret_cast<sockaddr*>(&a), &len);
  s.port = ntohs(a.sin_port);
  s.loop = std::thread([&s] {
    for (;;) {
      int c = accept(s.fd, nullptr, nullptr);
      // A connection accepted once stopping is set gets closed unanswered.
      if (c < 0 || s.stopping) {
        if (c >= 0) close(c);
        return;
      }
      SSL* ssl = SSL_new(s.ctx);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) == 1) {
        s.handshakes++;
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        SSL_write(ssl, reply, sizeof reply - 1);
        SSL_shutdown(ssl);
      }
      // SSL_set_fd leaves the descriptor with the caller, hence the separate close.
      SSL_free(ssl);
      close(c);
    }
  });
}

SelfSignedServer::~SelfSignedServer() {
  State& s = *s_;
  // Set before the wake-up, so the loop sees it however accept returns.
  s.stopping = true;
  shutdown(s.fd, SHUT_RDWR);  // wakes the accept
  s.loop.join();
  close(s.fd);
  SSL_CTX_free(s.ctx);
  X509_free(s.cert);
  EVP_PKEY_free(s.key);
}

std::string SelfSignedServer::url() const {
  return "https://127.0.0.1:" + std::to_string(s_->port) + "/";
}

int SelfSignedServer::handshakes() const {
  return s_->handshakes.load();
}

bool haveTlsTestServer() {
  return true;
}
