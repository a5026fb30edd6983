// SHA-1, SHA-256 and random bytes from OpenSSL's libcrypto.
#include "digest.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

std::string sha256Hex(std::string_view data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  return hexText(d, sizeof d);
}

struct Sha1Stream::Ctx {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Ctx() { EVP_MD_CTX_free(md); }
};

Sha1Stream::Sha1Stream() : ctx_(new Ctx) {
  EVP_DigestInit_ex(ctx_->md, EVP_sha1(), nullptr);
}

// Defaulted here, where Ctx is complete: unique_ptr cannot delete an incomplete type.
Sha1Stream::~Sha1Stream() = default;

void Sha1Stream::update(std::string_view data) {
  EVP_DigestUpdate(ctx_->md, data.data(), data.size());
}

std::string Sha1Stream::hex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Finalising ends the context, so no update may follow. It sets len to 20 for SHA-1, which makes
  // 40 hex digits.
  EVP_DigestFinal_ex(ctx_->md, md, &len);
  return hexText(md, len);
}

bool randomBytes(unsigned char* out, size_t n) {
  // RAND_bytes returns 1 on success; 0 and -1 both mean failure.
  return RAND_bytes(out, int(n)) == 1;
}
