#include "tunables.h"

#include <cstdlib>

#include "host.h"

// BRISVALDINE_NEOFORGE_MAVEN_URL and BRISVALDINE_ADOPTIUM_API_URL come from
// the build (see CMakeLists.txt). The loopback build alone is compiled with
// BRISVALDINE_SITE_FROM_ENV=1: its tests start their fake site on a port of
// their own and name it in BRISVALDINE_E2E_SITE (e.g. http://127.0.0.1:40123).
#ifndef BRISVALDINE_SITE_FROM_ENV
#define BRISVALDINE_SITE_FROM_ENV 0
#endif

Tunables buildTunables() {
  Tunables t;
  t.neoforgeMaven = BRISVALDINE_NEOFORGE_MAVEN_URL;
  t.adoptiumApi = BRISVALDINE_ADOPTIUM_API_URL;
  if (!BRISVALDINE_SITE_FROM_ENV) return t;
  std::string site = host().env("BRISVALDINE_E2E_SITE");
  if (!site.empty()) {
    t.neoforgeMaven = site + "/maven";
    t.adoptiumApi = site + "/adoptium";
  }
  std::string d = host().env("BRISVALDINE_E2E_PAUSE_DIVISOR");
  int n = !d.empty() ? std::atoi(d.c_str()) : 1;
  t.pauseDivisor = n > 0 ? n : 1;
  long idle = std::atol(host().env("BRISVALDINE_E2E_IDLE_MS").c_str());
  if (idle > 0) t.idleLimit = std::chrono::milliseconds(idle);
  return t;
}
