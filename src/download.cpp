#include "download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "digest.h"
#include "fsutil.h"
#include "host.h"
#include "http.h"
#include "log.h"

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
  Sha1Stream sum;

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
        sum.update(data);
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
  if (!sha1.empty() && sum.hex() != sha1) {
    ::unlink(part.c_str());
    return Error::make("файл повреждён при скачивании (не совпала контрольная сумма)");
  }
  ::unlink(target.c_str());
  if (::rename(part.c_str(), target.c_str()) != 0) return errnoError("rename", part, errno);
  return {};
}
