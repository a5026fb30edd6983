#include "remote.h"

#include <ctime>

#include "fsutil.h"
#include "host.h"
#include "http.h"
#include "installer.h"
#include "log.h"
#include "pack.h"

namespace {

// Stops the transfer once the cap is reached.
const Error kEnough = Error::make("enough");

}  // namespace

void loadRemote(Installer& in) {
  if (in.pack.UpdateURL.empty()) return;
  if (host().env("BRISVALDINE_OFFLINE") == "1") return;
  std::string base = host().env("BRISVALDINE_UPDATE_URL");
  if (base.empty()) base = in.pack.UpdateURL;

  // A new address every second, so that caches on the way never answer.
  std::time_t now = std::chrono::system_clock::to_time_t(host().now());
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H%M%S", &tm);

  HttpRequest req;
  req.url = base + "?t=" + stamp;
  req.headers = {"Cache-Control: no-cache"};
  req.agent = {userAgent(in.pack), in.tunables.idleLimit};
  req.timeout = in.tunables.refreshTimeLimit;
  req.idleGuard = false;

  bool responded = false;
  long code = 0;
  std::string status;
  std::string body;
  Error err = httpGet(
      req,
      [&](const HttpHead& h) -> Error {
        responded = true;
        code = h.code;
        status = h.status;
        if (h.code != 200) return Error::make(h.status);
        return {};
      },
      [&](std::string_view data) -> Error {
        size_t room = kRemoteMaxBytes - body.size();
        body.append(data.substr(0, room));
        return body.size() >= kRemoteMaxBytes ? kEnough : Error();
      });

  if (!responded) {
    logf("pack.json с сайта: {} (ставлю вшитую версию {})", err.text(), in.pack.Version);
    return;
  }
  if (code != 200) {
    logf("pack.json с сайта: {}", status);
    return;
  }
  // A body that broke off (time-out, reset) counts only if what came holds a
  // whole manifest; the parse error says what is missing.
  auto parsed = readPackFields(body, false);
  if (parsed.err || parsed.value.Version.empty() || parsed.value.Mods.empty()) {
    logf("pack.json с сайта битый: {}", parsed.err ? parsed.err.text() : "<nil>");
    return;
  }
  // A manifest for a newer installer is not ours to judge further: whatever
  // else is wrong with it, the player must hear about the new installer.
  if (parsed.value.Installer > kInstallerGeneration) {
    in.needNewInstaller = true;
    return;
  }
  Error bad = checkPackNames(parsed.value);
  // The id names the pack folder, the installer folder and the marker files.
  if (!bad && !plainFileName(parsed.value.ID))
    bad = errorf("недопустимый id «{}»", parsed.value.ID);
  if (bad) {
    logf("pack.json с сайта битый: {}", bad.text());
    return;
  }
  if (parsed.value.Version != in.pack.Version) {
    logf("на сайте версия {} (вшита {}) — ставлю её", parsed.value.Version, in.pack.Version);
  }
  in.pack = std::move(parsed.value);
}
