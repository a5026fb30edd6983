/*
 * Spells digests as lower-case hex and hashes a file by feeding its blocks to one Sha1Stream,
 * whose hex() is taken only after the end of the file is reached.
 */
#include "digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "fsutil.h"

std::string hexText(const unsigned char* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * n);
  for (size_t i = 0; i < n; i++) {
    // High half first: 0x1a gives '1', then 'a'.
    hex.push_back(digits[bytes[i] >> 4]);
    hex.push_back(digits[bytes[i] & 15]);
  }
  return hex;
}

Result<std::string> fileSHA1(const std::string& path) {
  int fd = openFile(path, O_RDONLY);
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
      // Saved first, since close() may overwrite errno.
      int e = errno;
      ::close(fd);
      return {"", errnoError("read", path, e)};
    }
  }
  ::close(fd);
  return {sum.hex(), {}};
}
