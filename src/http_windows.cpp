// The HTTP client's trust and proxy on Windows: libcurl with Schannel checks
// certificates against the system's store, and where the environment names
// no proxy the player's own proxy settings (the per-user configuration that
// WinHTTP reads) are used. A proxy given only by an automatic configuration
// script is not followed.
#include <windows.h>
#include <winhttp.h>

#include <cstdlib>

#include "host.h"
#include "http_system.h"
#include "winutil.h"

namespace {

struct SystemProxy {
  std::string proxy;    // "host:port", "" for a direct connection
  std::string noProxy;  // curl's list of hosts that go direct
};

// "http=a:80;https=b:443" or "a:80": the proxy for https, else the one for all.
std::string pickProxy(const std::string& list) {
  std::string all;
  size_t i = 0;
  while (i <= list.size()) {
    size_t j = list.find_first_of("; ", i);
    if (j == std::string::npos) j = list.size();
    std::string entry = list.substr(i, j - i);
    i = j + 1;
    if (entry.empty()) continue;
    size_t eq = entry.find('=');
    if (eq == std::string::npos) {
      if (all.empty()) all = entry;
    } else if (entry.compare(0, eq, "https") == 0) {
      return entry.substr(eq + 1);
    }
  }
  return all;
}

SystemProxy readSystemProxy() {
  SystemProxy p;
  for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    if (!host().env(v).empty()) return p;  // curl reads it itself
  }
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG cfg{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&cfg)) return p;
  if (cfg.lpszProxy) p.proxy = pickProxy(narrow(cfg.lpszProxy));
  if (cfg.lpszProxyBypass) {
    std::string bypass = narrow(cfg.lpszProxyBypass);
    size_t i = 0;
    while (i <= bypass.size()) {
      size_t j = bypass.find_first_of("; ", i);
      if (j == std::string::npos) j = bypass.size();
      std::string host = bypass.substr(i, j - i);
      i = j + 1;
      if (host.empty() || host == "<local>") continue;
      if (host.size() > 2 && host.compare(0, 2, "*.") == 0) host.erase(0, 1);
      p.noProxy += (p.noProxy.empty() ? "" : ",") + host;
    }
  }
  if (cfg.lpszProxy) GlobalFree(cfg.lpszProxy);
  if (cfg.lpszProxyBypass) GlobalFree(cfg.lpszProxyBypass);
  if (cfg.lpszAutoConfigUrl) GlobalFree(cfg.lpszAutoConfigUrl);
  return p;
}

}  // namespace

void useSystemTrust(CURL* e) {
  static const SystemProxy proxy = readSystemProxy();
  if (!proxy.proxy.empty()) {
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.proxy.c_str());
    // Loopback never goes through the proxy, as with curl's own variables.
    std::string noProxy =
        "127.0.0.1,localhost" + (proxy.noProxy.empty() ? "" : "," + proxy.noProxy);
    curl_easy_setopt(e, CURLOPT_NOPROXY, noProxy.c_str());
  }
}
