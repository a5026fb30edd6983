// Windows' rules (host_systems.h): the game in %APPDATA%\.minecraft, the
// installer's data in %LOCALAPPDATA%, the official launcher where its
// installer puts it, and the machine's own process list, shell and alert for
// the rest. Compiled on every system, so the test binary checks them on any
// machine through the fake host.
#include <algorithm>

#include "fsutil.h"
#include "host_systems.h"
#include "text.h"

namespace {

// The program's paths use "/" throughout; the system's may come with "\".
std::string slashes(std::string p) {
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

std::string home(Host& h) {
  return slashes(h.knownFolder(KnownFolder::Home));
}

std::string roamingDir(Host& h) {
  std::string d = slashes(h.knownFolder(KnownFolder::RoamingAppData));
  return d.empty() ? joinPath({home(h), "AppData/Roaming"}) : d;
}

std::string officialLauncher(Host& h) {
  // A 32-bit program: under "Program Files (x86)" on a 64-bit system.
  std::string dir = slashes(h.env("ProgramFiles(x86)"));
  if (dir.empty()) dir = "C:/Program Files (x86)";
  return joinPath({dir, "Minecraft Launcher/MinecraftLauncher.exe"});
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

// The ids of the running processes whose program is the official launcher.
std::vector<int64_t> launcherProcesses(Host& h) {
  std::vector<int64_t> ids;
  Result<std::vector<RunningProcess>> list = h.processes();
  if (list.err) return ids;
  for (const auto& p : list.value) {
    std::string image = slashes(p.imagePath);
    std::string_view base = image;
    base = base.substr(base.rfind('/') + 1);  // npos + 1 is 0: the whole name
    if (p.id > 0 && sameNameIgnoringCase(base, "MinecraftLauncher.exe")) ids.push_back(p.id);
  }
  return ids;
}

// s cut at every sep (an empty s gives one empty part).
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t i = s.find(sep);
    parts.push_back(s.substr(0, i));
    if (i == std::string_view::npos) return parts;
    s.remove_prefix(i + 1);
  }
}

bool absoluteWindowsPath(std::string_view p) {
  return (p.size() >= 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) ||
         p.substr(0, 2) == "\\\\" || p.substr(0, 2) == "//";
}

}  // namespace

const HostNames& WindowsSystem::names() {
  static const HostNames n = {"windows", "windows", "amd64", "windows", "x64"};
  return n;
}

// Nothing to tune: the C runtime's heap is the system's. (The machine half
// sets the console's code page to UTF-8 when it is made.)
void WindowsSystem::tuneMemory(Host&) {}

std::string WindowsSystem::gameDir(Host& h) {
  std::string dir = slashes(gameDirOverride(h));
  return dir.empty() ? joinPath({roamingDir(h), ".minecraft"}) : dir;
}

// Local, not roaming: the downloaded Java has no place in a profile that
// follows the player from machine to machine.
std::string WindowsSystem::userCacheDir(Host& h) {
  std::string d = slashes(h.knownFolder(KnownFolder::LocalAppData));
  return d.empty() ? joinPath({home(h), "AppData/Local"}) : d;
}

int64_t WindowsSystem::memoryGB(Host& h) {
  int64_t bytes = h.physicalMemory();
  return bytes > 0 ? roundGiB(bytes) : 8;
}

std::vector<std::string> WindowsSystem::officialMarks(Host& h, const std::string& gameDir) {
  return {joinPath({gameDir, "launcher_profiles.json"}),
          joinPath({gameDir, "launcher_profiles_microsoft_store.json"}), officialLauncher(h)};
}

std::vector<std::string> WindowsSystem::tlauncherMarks(Host& h, const std::string& gameDir) {
  return {joinPath({gameDir, "TlauncherProfiles.json"}), joinPath({gameDir, "TLauncher.exe"}),
          joinPath({roamingDir(h), ".tlauncher"})};
}

bool WindowsSystem::launcherRunning(Host& h) {
  if (!gameDirOverride(h).empty()) return false;
  return !launcherProcesses(h).empty();
}

// Asks the launcher to close as its window's close button would (taskkill
// without /F), as Linux sends TERM.
void WindowsSystem::closeLauncher(Host& h) {
  std::vector<std::string> args;
  for (int64_t id : launcherProcesses(h)) {
    args.push_back("/PID");
    args.push_back(std::to_string(id));
  }
  if (!args.empty()) h.run("", "taskkill", args, Capture::StdoutAndStderr);
}

bool WindowsSystem::openLauncher(Host& h, InstallMode mode) {
  if (mode == InstallMode::TLauncher) {
    return h.spawnDetached(joinPath({gameDir(h), "TLauncher.exe"}), {});
  }
  return h.spawnDetached(officialLauncher(h), {});
}

void WindowsSystem::openPath(Host& h, const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '/', '\\');
  h.shellOpen(p);
}

bool WindowsSystem::openBrowser(Host& h, const std::string& url) {
  return h.shellOpen(url);
}

void WindowsSystem::showError(Host& h, const std::string& message) {
  h.alert("Ошибка установщика", message);  // a refusal is ignored: stderr has the message
}

std::string WindowsSystem::downloadedJavaExecutable(Host& h, const std::string& packID) {
  return joinPath({toolsDirIn(userCacheDir(h), packID), "jre/bin/java.exe"});
}

std::vector<std::string> WindowsSystem::javaCandidates(Host& h, const std::string& gameDir,
                                                       const std::string& packID) {
  std::vector<std::string> out;
  if (std::string javaHome = slashes(h.env("JAVA_HOME")); !javaHome.empty()) {
    out.push_back(joinPath({javaHome, "bin/java.exe"}));
  }
  if (std::string onPath = findOnWindowsPath(h, "java"); !onPath.empty()) out.push_back(onPath);
  out.push_back(downloadedJavaExecutable(h, packID));
  for (auto& p : h.findFiles(joinPath({gameDir, "runtime"}), "java.exe", 8)) {
    out.push_back(std::move(p));
  }
  return out;
}

std::string findOnWindowsPath(Host& h, const std::string& name) {
  std::string path = h.env("PATH");
  if (path.empty() || name.empty() || name.find_first_of("/\\:") != std::string::npos) return "";
  // A name without an extension is tried with each of PATHEXT's, as the
  // command prompt does.
  std::vector<std::string> names;
  if (name.find('.') != std::string::npos) {
    names.push_back(name);
  } else {
    std::string exts = h.env("PATHEXT");
    if (exts.empty()) exts = ".COM;.EXE;.BAT;.CMD";
    for (std::string_view ext : split(exts, ';')) {
      std::string e(trimSpace(ext));
      std::transform(e.begin(), e.end(), e.begin(),
                     [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
      if (!e.empty()) names.push_back(name + e);
    }
  }
  for (std::string_view entry : split(path, ';')) {
    std::string dir(trimSpace(entry));
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"')
      dir = dir.substr(1, dir.size() - 2);
    // Only absolute folders: a relative entry would make the answer depend
    // on whatever folder we happen to run in.
    if (!absoluteWindowsPath(dir)) continue;
    dir = slashes(dir);
    for (const auto& n : names) {
      std::string candidate = joinPath({dir, n});
      if (exists(candidate) && !isDir(candidate)) return candidate;
    }
  }
  return "";
}
