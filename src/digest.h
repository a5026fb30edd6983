// Lower-case hex text of bytes and of their SHA-1 / SHA-256 digests: the form
// in which every checksum is compared.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "error.h"

std::string hexText(const unsigned char* bytes, size_t n);
std::string sha256Hex(std::string_view data);

// A SHA-1 taken piece by piece: a download as it arrives, a file block by
// block, so that memory stays flat whatever the size.
class Sha1Stream {
 public:
  Sha1Stream();
  ~Sha1Stream();
  Sha1Stream(const Sha1Stream&) = delete;
  Sha1Stream& operator=(const Sha1Stream&) = delete;
  void update(std::string_view data);
  // The digest of everything given so far, as hex; call once, at the end.
  std::string hex();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

// n bytes from the system's cryptographic random source; false when it has
// none to give.
bool randomBytes(unsigned char* out, size_t n);

// The SHA-1 of a file's content as hex, read in 64 KiB blocks.
Result<std::string> fileSHA1(const std::string& path);
