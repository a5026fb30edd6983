// SHA-1, SHA-256 and random bytes from the system's own CNG (bcrypt.dll).
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "digest.h"

namespace {

// One provider per algorithm for the whole process; CNG's providers may be
// shared by every thread.
BCRYPT_ALG_HANDLE provider(LPCWSTR algorithm) {
  BCRYPT_ALG_HANDLE h = nullptr;
  // A negative NTSTATUS is a failure; the caller then gets a null handle.
  if (BCryptOpenAlgorithmProvider(&h, algorithm, nullptr, 0) < 0) return nullptr;
  return h;
}

BCRYPT_ALG_HANDLE sha1Provider() {
  // Opened on the first call, once even if threads race to it, and kept for later hashes.
  static BCRYPT_ALG_HANDLE h = provider(BCRYPT_SHA1_ALGORITHM);
  return h;
}

BCRYPT_ALG_HANDLE sha256Provider() {
  static BCRYPT_ALG_HANDLE h = provider(BCRYPT_SHA256_ALGORITHM);
  return h;
}

}  // namespace

std::string sha256Hex(std::string_view data) {
  unsigned char d[32] = {};
  BCRYPT_HASH_HANDLE h = nullptr;
  // Without a hash object the result is empty instead of 64 hex digits.
  if (BCryptCreateHash(sha256Provider(), &h, nullptr, 0, nullptr, 0, 0) < 0) return "";
  // CNG takes at most 4 GiB per call.
  while (!data.empty()) {
    // The 1 GiB step keeps each length within a ULONG: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
    ULONG n = ULONG(std::min<size_t>(data.size(), 1u << 30));
    BCryptHashData(h, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), n, 0);
    data.remove_prefix(n);
  }
  BCryptFinishHash(h, d, sizeof d, 0);
  BCryptDestroyHash(h);
  return hexText(d, sizeof d);
}

struct Sha1Stream::Ctx {
  // Null means there is no hash: update() then takes nothing and hex() returns an empty string,
  // which downloadOnce() reports as a mismatch when a checksum was given.
  BCRYPT_HASH_HANDLE h = nullptr;
  ~Ctx() {
    if (h) BCryptDestroyHash(h);
  }
};

Sha1Stream::Sha1Stream() : ctx_(new Ctx) {
  BCryptCreateHash(sha1Provider(), &ctx_->h, nullptr, 0, nullptr, 0, 0);
}

Sha1Stream::~Sha1Stream() = default;

void Sha1Stream::update(std::string_view data) {
  while (ctx_->h && !data.empty()) {
    ULONG n = ULONG(std::min<size_t>(data.size(), 1u << 30));
    BCryptHashData(ctx_->h, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), n, 0);
    data.remove_prefix(n);
  }
}

std::string Sha1Stream::hex() {
  unsigned char d[20];
  if (!ctx_->h || BCryptFinishHash(ctx_->h, d, sizeof d, 0) < 0) return "";
  return hexText(d, sizeof d);
}

bool randomBytes(unsigned char* out, size_t n) {
  // The flag picks the system's preferred generator, which requires the algorithm handle to be
  // null.
  return BCryptGenRandom(nullptr, out, ULONG(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}
