// The HTTP client's trust on POSIX systems: libcurl with OpenSSL and a CA
// file, one certificate store shared by every connection.
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>

#include "http_system.h"

namespace {

// The CA file libcurl would read: the build's own, or libcurl's default.
const char* caFile() {
#ifdef BRISVALDINE_CA_BUNDLE
  return BRISVALDINE_CA_BUNDLE;
#else
  return curl_version_info(CURLVERSION_NOW)->cainfo;
#endif
}

// One certificate store for every TLS connection of the process. Left to
// itself libcurl parses the whole CA bundle (some 140 certificates, close to
// a MiB once parsed) into a new store for each connection it opens, four or
// five at a time during the mods. Only with OpenSSL, where libcurl hands us
// each connection's SSL_CTX, and only when there is a CA file to read.
bool canShareStore() {
  const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
  const char* file = caFile();
  return v->ssl_version && std::strncmp(v->ssl_version, "OpenSSL/", 8) == 0 && file && *file;
}

// Loaded at the first TLS connection, so a run over plain HTTP never pays
// for it; nullptr when the bundle can't be read.
X509_STORE* sharedStore() {
  static X509_STORE* store = [] {
    X509_STORE* s = X509_STORE_new();
    if (s && X509_STORE_load_file(s, caFile()) != 1) {
      X509_STORE_free(s);
      s = nullptr;
    }
    const char* dir = curl_version_info(CURLVERSION_NOW)->capath;
    if (s && dir && *dir) {
      // Looked up by hash when a certificate is not in the bundle, as
      // libcurl does with its default folder.
      (void)X509_STORE_load_path(s, dir);  // dropped: a missing folder only finds nothing
    }
    return s;
  }();
  return store;
}

CURLcode useSharedStore(CURL*, void* sslctx, void*) {
  X509_STORE* s = sharedStore();
  if (!s) return CURLE_SSL_CACERT_BADFILE;
  if (X509_STORE_up_ref(s) != 1) return CURLE_OUT_OF_MEMORY;
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslctx), s);  // takes that reference
  return CURLE_OK;
}

}  // namespace

void useSystemTrust(CURL* e) {
  static const bool oneStore = canShareStore();
  if (oneStore) {
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, useSharedStore);
  } else {
#ifdef BRISVALDINE_CA_BUNDLE
    curl_easy_setopt(e, CURLOPT_CAINFO, BRISVALDINE_CA_BUNDLE);
#endif
  }
}
