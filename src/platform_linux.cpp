// The host operations on Linux: the game in ~/.minecraft, the installer's
// data under XDG_DATA_HOME, the official launcher as the minecraft-launcher
// package installs it, desktop requests through xdg-open and zenity.
#include <cstdlib>
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include "fsutil.h"
#include "host.h"
#include "platform_ops.h"
#include "text.h"

namespace linuxhost {

std::string gameDir() {
  std::string dir = gameDirOverride();
  return dir.empty() ? joinPath({home(), ".minecraft"}) : dir;
}

std::string userCacheDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The XDG rules say a relative value is invalid and must be ignored.
  if (xdg && xdg[0] == '/') return xdg;
  return joinPath({home(), ".local/share"});
}

int64_t memoryGB() {
  auto info = readFile(host().systemPath("/proc/meminfo"));
  if (!info.ok()) return 8;
  for (std::string_view line : splitLines(info.value)) {
    if (line.substr(0, 9) != "MemTotal:") continue;
    std::string_view rest = trimSpace(line.substr(9));
    if (rest.size() < 3 || rest.substr(rest.size() - 2) != "kB") return 8;
    rest = trimSpace(rest.substr(0, rest.size() - 2));
    if (rest.empty() || rest.size() > 15) return 8;
    int64_t kb = 0;
    for (char c : rest) {
      if (c < '0' || c > '9') return 8;
      kb = kb * 10 + (c - '0');
    }
    return roundGiB(kb * 1024);
  }
  return 8;
}

void addFromPath(std::vector<std::string>& marks, const std::string& program) {
  if (std::string p = findOnPath(program); !p.empty()) marks.push_back(std::move(p));
}

std::vector<std::string> officialMarks(const std::string& gameDir) {
  std::vector<std::string> marks = {
      joinPath({gameDir, "launcher_profiles.json"}),
      joinPath({gameDir, "launcher_profiles_microsoft_store.json"}),
      host().systemPath("/opt/minecraft-launcher/minecraft-launcher")};
  addFromPath(marks, "minecraft-launcher");
  return marks;
}

std::vector<std::string> tlauncherMarks(const std::string& gameDir) {
  std::vector<std::string> marks = {joinPath({gameDir, "TlauncherProfiles.json"}),
                                    joinPath({home(), ".tlauncher"})};
  addFromPath(marks, "tlauncher");
  return marks;
}

// Whether a command line (as ps prints it, trimmed) runs the official launcher.
bool isLauncherCommand(std::string_view args) {
  std::string_view word = args.substr(0, args.find_first_of(" \t"));
  constexpr std::string_view name = "minecraft-launcher";
  return word == name || (word.size() > name.size() && word.ends_with(name) &&
                          word[word.size() - name.size() - 1] == '/');
}

bool launcherRunning() {
  if (!gameDirOverride().empty()) return false;
  ProcessResult ps = host().run("", "ps", {"-eo", "args="}, Capture::StdoutOnly);
  if (ps.err) return false;
  for (std::string_view line : splitLines(ps.output)) {
    if (isLauncherCommand(trimSpace(line))) return true;
  }
  return false;
}

void closeLauncher() {
  ProcessResult ps = host().run("", "ps", {"-eo", "pid=,args="}, Capture::StdoutOnly);
  if (ps.err) return;
  std::vector<std::string> args = {"-s", "TERM"};
  for (std::string_view line : splitLines(ps.output)) {
    line = trimSpace(line);
    size_t blank = line.find_first_of(" \t");
    if (blank == std::string_view::npos) continue;
    std::string_view pid = line.substr(0, blank);
    // Only a plain positive id: 0 or a negative one would signal whole
    // process groups.
    if (pid.empty() || pid.size() > 9 ||
        pid.find_first_not_of("0123456789") != std::string_view::npos ||
        pid.find_first_not_of('0') == std::string_view::npos) {
      continue;
    }
    if (isLauncherCommand(trimSpace(line.substr(blank)))) args.emplace_back(pid);
  }
  if (args.size() > 2) host().run("", "kill", args, Capture::StdoutAndStderr);
}

bool openLauncher(InstallMode mode) {
  return host().spawnDetached(mode == InstallMode::TLauncher ? "tlauncher" : "minecraft-launcher", {});
}

void openPath(const std::string& path) {
  host().run("", "xdg-open", {path}, Capture::StdoutAndStderr);
}

// Without a display xdg-open finds no browser and fails, as it does when no
// browser is set up at all.
bool openBrowser(const std::string& url) {
  return !host().run("", "xdg-open", {url}, Capture::StdoutAndStderr).err;
}

void showError(const std::string& message) {
  // Without zenity the run simply fails to start, which is ignored like any
  // other failure: the message has gone to standard error already.
  host().run("", "zenity",
             {"--error", "--no-markup", "--title", "Ошибка установщика", "--text", message},
             Capture::StdoutAndStderr);
}

std::string downloadedJavaExecutable(const std::string& packID) {
  return joinPath({toolsDirIn(userCacheDir(), packID), "jre/bin/java"});
}

std::vector<std::string> javaCandidates(const std::string& gameDir, const std::string& packID) {
  std::vector<std::string> out;
  const char* javaHome = std::getenv("JAVA_HOME");
  if (javaHome && *javaHome) out.push_back(joinPath({javaHome, "bin/java"}));
  if (std::string onPath = findOnPath("java"); !onPath.empty()) out.push_back(onPath);
  out.push_back(downloadedJavaExecutable(packID));
  for (auto& p : walkForName(joinPath({gameDir, "runtime"}), "java", 8))
    out.push_back(std::move(p));
  return out;
}

// glibc gives every thread that allocates an arena of its own, up to eight
// per core, and keeps what each has touched. Our threads (the run, its
// sampler, four downloads, the hashing pool) allocate little and rarely, so
// they share two arenas with no measurable wait on each other's locks.
void tuneMemory() {
#ifdef M_ARENA_MAX
  mallopt(M_ARENA_MAX, 2);  // a refusal leaves glibc's default, which only costs memory
#endif
}

}  // namespace linuxhost

const PlatformOps& linuxPlatform() {
  static const PlatformOps ops = {
    .tuneMemory = linuxhost::tuneMemory,
    .gameDir = linuxhost::gameDir,
    .userCacheDir = linuxhost::userCacheDir,
    .memoryGB = linuxhost::memoryGB,
    .officialMarks = linuxhost::officialMarks,
    .tlauncherMarks = linuxhost::tlauncherMarks,
    .launcherRunning = linuxhost::launcherRunning,
    .closeLauncher = linuxhost::closeLauncher,
    .openLauncher = linuxhost::openLauncher,
    .openPath = linuxhost::openPath,
    .openBrowser = linuxhost::openBrowser,
    .showError = linuxhost::showError,
    .javaCandidates = linuxhost::javaCandidates,
    .downloadedJavaExecutable = linuxhost::downloadedJavaExecutable,
#if defined(__aarch64__)
    .names = {"linux", "linux", "arm64", "linux", "aarch64"},
#else
    .names = {"linux", "linux", "amd64", "linux", "x64"},
#endif
  };
  return ops;
}
