// The host operations that are the same everywhere, and the forwarding of
// the rest to the host's own table (hostPlatform(), which the build picks).
#include "platform.h"

#include <algorithm>
#include <cstdlib>

#include "fsutil.h"
#include "host.h"
#include "pack.h"
#include "platform_ops.h"

namespace {

const PlatformOps& ops() { return hostPlatform(); }

}  // namespace

void tuneMemory() {
  ops().tuneMemory();
}

std::string toolsDir() {
  return toolsDirIn(userCacheDir());
}

std::string toolsDirIn(const std::string& cacheDir) {
  std::string dir = joinPath({cacheDir, currentPack.ID + "-installer"});
  // Retried on every call, so a later call may still succeed; whoever
  // writes into the folder reports a failure.
  (void)makeDirs(dir);
  return dir;
}

std::string logPath() {
  return joinPath({toolsDir(), "install.log"});
}

Result<std::string> runHidden(const std::string& dir, const std::string& program,
                              const std::vector<std::string>& args) {
  ProcessResult r = host().run(dir, program, args, Capture::StdoutAndStderr);
  return {std::move(r.output), std::move(r.err)};
}

std::string mcDir() {
  return ops().mcDir();
}
std::string userCacheDir() {
  return ops().userCacheDir();
}
int64_t memoryGB() {
  return ops().memoryGB();
}
bool officialInstalled(const std::string& gameDir) {
  return !firstExisting(ops().officialMarks(gameDir)).empty();
}
bool tlauncherInstalled(const std::string& gameDir) {
  return !firstExisting(ops().tlauncherMarks(gameDir)).empty();
}
bool launcherRunning() {
  return ops().launcherRunning();
}
void closeLauncher() {
  ops().closeLauncher();
}
bool openLauncher(InstallMode mode) {
  return ops().openLauncher(mode);
}
void openPath(const std::string& path) {
  ops().openPath(path);
}
bool openBrowser(const std::string& url) {
  return ops().openBrowser(url);
}
void showError(const std::string& message) {
  ops().showError(message);
}
std::vector<std::string> javaCandidates(const std::string& gameDir) {
  return ops().javaCandidates(gameDir);
}
std::string downloadedJavaExecutable() {
  return ops().downloadedJavaExecutable();
}
const HostNames& hostNames() {
  return ops().names;
}

// Helpers shared by the two tables.

std::string mcDirOverride() {
  const char* v = std::getenv("BRISVALDINE_MC_DIR");
  return v ? v : "";
}

int64_t roundGiB(int64_t bytes) {
  // (bytes + 2^29) >> 30 without the overflow near the top of the range.
  return (bytes >> 30) + ((bytes >> 29) & 1);
}

std::string firstExisting(const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    if (exists(p)) return p;
  }
  return "";
}

