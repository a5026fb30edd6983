#include "download.h"

#include <memory>

#include "digest.h"
#include "fsutil.h"
#include "host.h"
#include "http.h"
#include "log.h"

Error download(const HttpAgent& agent, const std::string& url, const std::string& target,
               const std::string& sha1, const ProgressFn& progress) {
  Error last;
  for (int n = 1; n <= 4; n++) {
    if (n >= 2) {
      host().sleep(std::chrono::seconds(n));
      progress(0, 0);
    }
    last = downloadOnce(agent, url, target, sha1, progress);
    if (!last) return {};
    logf("попытка {} {}: {}", n, url, last.text());
  }
  return last;
}

Error downloadOnce(const HttpAgent& agent, const std::string& url, const std::string& target,
                   const std::string& sha1, const ProgressFn& progress) {
  Replacement part;
  bool opened = false;
  int64_t received = 0;
  int64_t total = -1;
  Sha1Stream sum;

  HttpRequest req;
  req.url = url;
  req.agent = agent;
  Error err = httpGet(
      req,
      [&](const HttpHead& h) -> Error {
        if (h.code != 200) return errorf("сервер ответил {}", h.status);
        total = h.length;
        Result<Replacement> r = beginReplace(target, 0666, ".part");
        if (r.err) return r.err;
        part = std::move(r.value);
        opened = true;
        return {};
      },
      [&](std::string_view data) -> Error {
        if (Error e = writeAll(part.fd, data, part.tmp)) return e;
        sum.update(data);
        received += int64_t(data.size());
        progress(received, total);
        return {};
      });
  // A failed attempt leaves no ".part": a half-written one is of no use to the
  // next attempt, which starts from nothing, and on a full disk it holds the
  // very space the player has to free.
  if (!err && !sha1.empty() && sum.hex() != sha1) {
    err = Error::make("файл повреждён при скачивании (не совпала контрольная сумма)");
  }
  if (err) {
    if (opened) abandonReplace(part);
    return err;
  }
  // Not synced: every file fetched is checked by its sum when it is used
  // (mods on every run), so one a power cut has torn is fetched again.
  return commitReplace(part, false);
}
