// Placeholder until the host layer lands.
#include "platform.h"

std::string home() { return ""; }
std::string mcDir() { return ""; }
std::string userCacheDir() { return ""; }
std::string toolsDir() { return ""; }
std::string logPath() { return ""; }
int64_t memoryGB() { return 8; }
Result<std::string> runHidden(const std::string&, const std::string&, const std::vector<std::string>&) {
  return {"", Error::make("не собрано")};
}
bool officialInstalled(const std::string&) { return false; }
bool tlauncherInstalled(const std::string&) { return false; }
bool launcherRunning() { return false; }
void closeLauncher() {}
bool openLauncher(const std::string&) { return false; }
void openPath(const std::string&) {}
void openBrowser(const std::string&) {}
std::vector<std::string> javaCandidates(const std::string&) { return {}; }
std::string downloadedJavaExecutable() { return ""; }
const HostNames& hostNames() {
  static const HostNames n{"linux", "linux", "amd64", "linux", "x64"};
  return n;
}
