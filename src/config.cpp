#include "config.h"

#include <cstdlib>

#include "host.h"

// BRISVALDINE_NEOFORGE_MAVEN_URL and BRISVALDINE_ADOPTIUM_API_URL come from
// the build (see CMakeLists.txt). The loopback build alone is compiled with
// BRISVALDINE_SITE_FROM_ENV=1: its tests start their fake site on a port of
// their own and name it in BRISVALDINE_E2E_SITE (e.g. http://127.0.0.1:40123).
#ifndef BRISVALDINE_SITE_FROM_ENV
#define BRISVALDINE_SITE_FROM_ENV 0
#endif

ServiceURLs& serviceURLs() {
  static ServiceURLs urls = [] {
    ServiceURLs u{BRISVALDINE_NEOFORGE_MAVEN_URL, BRISVALDINE_ADOPTIUM_API_URL};
    if (BRISVALDINE_SITE_FROM_ENV) {
      std::string site = host().env("BRISVALDINE_E2E_SITE");
      if (!site.empty()) {
        u.neoforgeMaven = site + "/maven";
        u.adoptiumApi = site + "/adoptium";
      }
    }
    return u;
  }();
  return urls;
}

int pauseDivisor() {
  static int divisor = [] {
    std::string d = BRISVALDINE_SITE_FROM_ENV ? host().env("BRISVALDINE_E2E_PAUSE_DIVISOR") : "";
    int n = !d.empty() ? std::atoi(d.c_str()) : 1;
    return n > 0 ? n : 1;
  }();
  return divisor;
}

std::chrono::milliseconds idleGuardOverride() {
  std::string ms = BRISVALDINE_SITE_FROM_ENV ? host().env("BRISVALDINE_E2E_IDLE_MS") : "";
  long n = std::atol(ms.c_str());
  return std::chrono::milliseconds(n > 0 ? n : 0);
}
