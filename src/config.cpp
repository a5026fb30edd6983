#include "config.h"

#include <cstdlib>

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
      const char* site = std::getenv("BRISVALDINE_E2E_SITE");
      if (site && *site) {
        u.neoforgeMaven = std::string(site) + "/maven";
        u.adoptiumApi = std::string(site) + "/adoptium";
      }
    }
    return u;
  }();
  return urls;
}

int pauseDivisor() {
  static int divisor = [] {
    const char* d = BRISVALDINE_SITE_FROM_ENV ? std::getenv("BRISVALDINE_E2E_PAUSE_DIVISOR") : nullptr;
    int n = d ? std::atoi(d) : 1;
    return n > 0 ? n : 1;
  }();
  return divisor;
}

std::chrono::milliseconds idleGuardOverride() {
  const char* ms = BRISVALDINE_SITE_FROM_ENV ? std::getenv("BRISVALDINE_E2E_IDLE_MS") : nullptr;
  long n = ms ? std::atol(ms) : 0;
  return std::chrono::milliseconds(n > 0 ? n : 0);
}
