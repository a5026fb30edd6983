#include "download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "digest.h"
#include "fsutil.h"
#include "host.h"
#include "http.h"
#include "log.h"

namespace {

using MdCtx = std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)>;

MdCtx newSHA1() {
  MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr);
  return ctx;
}

std::string hexDigest(EVP_MD_CTX* ctx) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  return hexText(md, len);
}

}  // namespace

Error download(const std::string& url, const std::string& target, const std::string& sha1,
               const ProgressFn& progress) {
  Error last;
  for (int n = 1; n <= 4; n++) {
    if (n >= 2) {
      host().sleep(std::chrono::seconds(n));
      progress(0, 0);
    }
    last = downloadOnce(url, target, sha1, progress);
    if (!last) return {};
    logf("попытка {} {}: {}", n, url, last.text());
  }
  return last;
}

Error downloadOnce(const std::string& url, const std::string& target, const std::string& sha1,
                   const ProgressFn& progress) {
  const std::string part = target + ".part";
  int fd = -1;
  int64_t received = 0;
  int64_t total = -1;
  MdCtx ctx = newSHA1();

  HttpRequest req;
  req.url = url;
  Error err = httpGet(
      req,
      [&](const HttpHead& h) -> Error {
        if (h.code != 200) return errorf("сервер ответил {}", h.status);
        total = h.length;
        fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return errnoError("open", part, errno);
        return {};
      },
      [&](std::string_view data) -> Error {
        if (Error e = writeAll(fd, data, part)) return e;
        EVP_DigestUpdate(ctx.get(), data.data(), data.size());
        received += int64_t(data.size());
        progress(received, total);
        return {};
      });
  // A failed attempt leaves no ".part": a half-written one is of no use to the
  // next attempt, which starts from nothing, and on a full disk it holds the
  // very space the player has to free.
  if (err) {
    if (fd >= 0) {
      ::close(fd);
      ::unlink(part.c_str());
    }
    return err;
  }
  if (::close(fd) != 0) {
    Error closeErr = errnoError("close", part, errno);
    ::unlink(part.c_str());
    return closeErr;
  }
  if (!sha1.empty() && hexDigest(ctx.get()) != sha1) {
    ::unlink(part.c_str());
    return Error::make("файл повреждён при скачивании (не совпала контрольная сумма)");
  }
  ::unlink(target.c_str());
  if (::rename(part.c_str(), target.c_str()) != 0) return errnoError("rename", part, errno);
  return {};
}

Result<std::string> fileSHA1(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {"", errnoError("open", path, errno)};
  MdCtx ctx = newSHA1();
  std::unique_ptr<char[]> buf(new char[65536]);
  for (;;) {
    ssize_t n = ::read(fd, buf.get(), 65536);
    if (n > 0) {
      EVP_DigestUpdate(ctx.get(), buf.get(), size_t(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int e = errno;
      ::close(fd);
      return {"", errnoError("read", path, e)};
    }
  }
  ::close(fd);
  return {hexDigest(ctx.get()), {}};
}
