// Linux's rules (host_systems.h): the game in ~/.minecraft, the installer's
// data under XDG_DATA_HOME, the official launcher as the minecraft-launcher
// package installs it, desktop requests through xdg-open and zenity.
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include "fsutil.h"
#include "host_systems.h"
#include "text.h"

namespace {

std::string home(Host& h) {
  return h.knownFolder(KnownFolder::Home);
}

void addFromPath(Host& h, std::vector<std::string>& marks, const std::string& program) {
  if (std::string p = findOnPath(h, program); !p.empty()) marks.push_back(std::move(p));
}

// Whether a command line (as ps prints it, trimmed) runs the official launcher.
bool isLauncherCommand(std::string_view args) {
  std::string_view word = args.substr(0, args.find_first_of(" \t"));
  constexpr std::string_view name = "minecraft-launcher";
  return word == name || (word.size() > name.size() && word.ends_with(name) &&
                          word[word.size() - name.size() - 1] == '/');
}

}  // namespace

const HostNames& LinuxSystem::names() {
#if defined(__aarch64__)
  static const HostNames n = {"linux", "linux", "arm64", "linux", "aarch64", "tar.gz"};
#else
  static const HostNames n = {"linux", "linux", "amd64", "linux", "x64", "tar.gz"};
#endif
  return n;
}

std::string LinuxSystem::gameDir(Host& h) {
  std::string dir = gameDirOverride(h);
  return dir.empty() ? joinPath({home(h), ".minecraft"}) : dir;
}

std::string LinuxSystem::userCacheDir(Host& h) {
  std::string xdg = h.env("XDG_DATA_HOME");
  // The XDG rules say a relative value is invalid and must be ignored.
  if (!xdg.empty() && xdg[0] == '/') return xdg;
  return joinPath({home(h), ".local/share"});
}

int64_t LinuxSystem::memoryGB(Host& h) {
  auto info = readFile(h.systemPath("/proc/meminfo"));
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

std::vector<std::string> LinuxSystem::officialMarks(Host& h, const std::string& gameDir) {
  std::vector<std::string> marks = {joinPath({gameDir, "launcher_profiles.json"}),
                                    joinPath({gameDir, "launcher_profiles_microsoft_store.json"}),
                                    h.systemPath("/opt/minecraft-launcher/minecraft-launcher")};
  addFromPath(h, marks, "minecraft-launcher");
  return marks;
}

std::vector<std::string> LinuxSystem::tlauncherMarks(Host& h, const std::string& gameDir) {
  std::vector<std::string> marks = {joinPath({gameDir, "TlauncherProfiles.json"}),
                                    joinPath({home(h), ".tlauncher"})};
  addFromPath(h, marks, "tlauncher");
  return marks;
}

bool LinuxSystem::launcherRunning(Host& h) {
  if (!gameDirOverride(h).empty()) return false;
  ProcessResult ps = h.run("", "ps", {"-eo", "args="}, Capture::StdoutOnly);
  if (ps.err) return false;
  for (std::string_view line : splitLines(ps.output)) {
    if (isLauncherCommand(trimSpace(line))) return true;
  }
  return false;
}

void LinuxSystem::closeLauncher(Host& h) {
  ProcessResult ps = h.run("", "ps", {"-eo", "pid=,args="}, Capture::StdoutOnly);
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
  if (args.size() > 2) h.run("", "kill", args, Capture::StdoutAndStderr);
}

bool LinuxSystem::openLauncher(Host& h, InstallMode mode) {
  return h.spawnDetached(mode == InstallMode::TLauncher ? "tlauncher" : "minecraft-launcher", {});
}

// The launcher's program is asked for by name, and the player is told to
// open it when that fails.
bool LinuxSystem::launcherFound(Host&, InstallMode) {
  return true;
}

// An open jar is no obstacle here: the replace renames over it while the
// game keeps the old one.
bool LinuxSystem::gameRunning(Host&, const std::string&) {
  return false;
}

void LinuxSystem::openPath(Host& h, const std::string& path) {
  h.run("", "xdg-open", {path}, Capture::StdoutAndStderr);
}

// Without a display xdg-open finds no browser and fails, as it does when no
// browser is set up at all.
bool LinuxSystem::openBrowser(Host& h, const std::string& url) {
  return !h.run("", "xdg-open", {url}, Capture::StdoutAndStderr).err;
}

void LinuxSystem::showError(Host& h, const std::string& message) {
  // Without zenity the run simply fails to start, which is ignored like any
  // other failure: the message has gone to standard error already.
  h.run("", "zenity",
        {"--error", "--no-markup", "--title", "Ошибка установщика", "--text", message},
        Capture::StdoutAndStderr);
}

std::string LinuxSystem::downloadedJavaExecutable(Host& h, const std::string& packID) {
  return joinPath({toolsDirIn(userCacheDir(h), packID), "jre/bin/java"});
}

std::vector<std::string> LinuxSystem::javaCandidates(Host& h, const std::string& gameDir,
                                                     const std::string& packID) {
  std::vector<std::string> out;
  if (std::string javaHome = h.env("JAVA_HOME"); !javaHome.empty()) {
    out.push_back(joinPath({javaHome, "bin/java"}));
  }
  if (std::string onPath = findOnPath(h, "java"); !onPath.empty()) out.push_back(onPath);
  out.push_back(downloadedJavaExecutable(h, packID));
  for (auto& p : h.findFiles(joinPath({gameDir, "runtime"}), "java", 8))
    out.push_back(std::move(p));
  return out;
}

// glibc gives every thread that allocates an arena of its own, up to eight
// per core, and keeps what each has touched. Our threads (the run, its
// sampler, four downloads, the hashing pool) allocate little and rarely, so
// they share two arenas with no measurable wait on each other's locks.
void LinuxSystem::tuneMemory(Host&) {
#ifdef M_ARENA_MAX
  mallopt(M_ARENA_MAX, 2);  // a refusal leaves glibc's default, which only costs memory
#endif
}
