#include "config.h"

// BRISVALDINE_NEOFORGE_MAVEN_URL and BRISVALDINE_ADOPTIUM_API_URL come from
// the build (see CMakeLists.txt).
ServiceURLs& serviceURLs() {
  static ServiceURLs urls{BRISVALDINE_NEOFORGE_MAVEN_URL, BRISVALDINE_ADOPTIUM_API_URL};
  return urls;
}
