/*
 * Stubs that need no OpenSSL: nothing listens, and haveTlsTestServer answers false.
 */
#include "testsupport_tls.h"

// Empty but complete, as unique_ptr needs to delete it.
struct SelfSignedServer::State {};

SelfSignedServer::SelfSignedServer() = default;
SelfSignedServer::~SelfSignedServer() = default;

std::string SelfSignedServer::url() const {
  return "";
}

int SelfSignedServer::handshakes() const {
  return 0;
}

bool haveTlsTestServer() {
  return false;
}
