// The host in use, and the helpers over it that are the same on every system.
#include "host.h"

#include "fsutil.h"
#include "host_systems.h"

namespace {

Host* current = nullptr;  // nullptr: the real host

}  // namespace

Host& host() {
  return current ? *current : realHost();
}
void setHost(Host* h) {
  current = h;
}

std::string toolsDir(const std::string& packID) {
  return toolsDirIn(host().userCacheDir(), packID);
}

std::string toolsDirIn(const std::string& cacheDir, const std::string& packID) {
  std::string dir = joinPath({cacheDir, packID + "-installer"});
  // Retried on every call, so a later call may still succeed; whoever
  // writes into the folder reports a failure.
  (void)makeDirs(dir);
  return dir;
}

std::string logPath(const std::string& packID) {
  return joinPath({toolsDir(packID), "install.log"});
}

Result<std::string> runHidden(const std::string& dir, const std::string& program,
                              const std::vector<std::string>& args) {
  ProcessResult r = host().run(dir, program, args, Capture::StdoutAndStderr);
  return {std::move(r.output), std::move(r.err)};
}

bool officialInstalled(const std::string& gameDir) {
  return !firstExisting(host().officialMarks(gameDir)).empty();
}

bool tlauncherInstalled(const std::string& gameDir) {
  return !firstExisting(host().tlauncherMarks(gameDir)).empty();
}

std::string gameDirOverride(Host& h) {
  return h.env("BRISVALDINE_MC_DIR");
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
