#include "digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cerrno>

std::string hexText(const unsigned char* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * n);
  for (size_t i = 0; i < n; i++) {
    hex.push_back(digits[bytes[i] >> 4]);
    hex.push_back(digits[bytes[i] & 15]);
  }
  return hex;
}

std::string sha256Hex(std::string_view data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  return hexText(d, sizeof d);
}

struct Sha1Stream::Ctx {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Ctx() { EVP_MD_CTX_free(md); }
};

Sha1Stream::Sha1Stream() : ctx_(new Ctx) { EVP_DigestInit_ex(ctx_->md, EVP_sha1(), nullptr); }

Sha1Stream::~Sha1Stream() = default;

void Sha1Stream::update(std::string_view data) { EVP_DigestUpdate(ctx_->md, data.data(), data.size()); }

std::string Sha1Stream::hex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_->md, md, &len);
  return hexText(md, len);
}

Result<std::string> fileSHA1(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {"", errnoError("open", path, errno)};
  Sha1Stream sum;
  std::unique_ptr<char[]> buf(new char[65536]);
  for (;;) {
    ssize_t n = ::read(fd, buf.get(), 65536);
    if (n > 0) {
      sum.update(std::string_view(buf.get(), size_t(n)));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int e = errno;
      ::close(fd);
      return {"", errnoError("read", path, e)};
    }
  }
  ::close(fd);
  return {sum.hex(), {}};
}
