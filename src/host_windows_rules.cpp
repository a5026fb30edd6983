// Windows' rules (host_systems.h): the game in %APPDATA%\.minecraft, the
// installer's data in %LOCALAPPDATA%, the official launcher where its
// installer puts it or from the Microsoft Store, Java where its installers
// register it, and the machine's own process list, shell and alert for the
// rest. What a player's machine holds is in tables (launcher programs,
// registry keys, runtime folders), so that a wrong guess is one row.
// Compiled on every system, so the test binary checks them on any machine
// through the fake host.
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

std::string officialLauncher(Host& h) {
  // A 32-bit program: under "Program Files (x86)" on a 64-bit system.
  std::string dir = slashes(h.env("ProgramFiles(x86)"));
  if (dir.empty()) dir = "C:/Program Files (x86)";
  return joinPath({dir, "Minecraft Launcher/MinecraftLauncher.exe"});
}

// The official launcher from the Microsoft Store (or the Xbox app): its own
// folder under WindowsApps can't be read, but the system keeps its data in
// a folder of the package's family, which exists once it is installed.
constexpr std::string_view kStorePackage = "Microsoft.4297127D64EC6_8wekyb3d8bbwe";

std::string storePackageDir(Host& h) {
  return joinPath({WindowsSystem::userCacheDir(h), "Packages", kStorePackage});
}

bool storeLauncherInstalled(Host& h) {
  return isDir(storePackageDir(h));
}

std::string tlauncherProgram(Host& h) {
  return joinPath({WindowsSystem::gameDir(h), "TLauncher.exe"});
}

char lowerASCII(char c) {
  return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// For comparing the system's paths: "/" throughout, ASCII letters in lower
// case (Windows' names ignore case).
std::string foldPath(std::string p) {
  p = slashes(std::move(p));
  std::transform(p.begin(), p.end(), p.begin(), lowerASCII);
  return p;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerASCII(x) == lowerASCII(y);
         });
}

// The last element of a system path.
std::string_view baseName(std::string_view image) {
  size_t cut = image.find_last_of("/\\");
  return cut == std::string_view::npos ? image : image.substr(cut + 1);
}

// The official launcher's programs as the process list shows them: the
// name of the executable, and a part its folder must hold ("" for any).
struct LauncherProgram {
  const char* name;
  const char* folder;
};
const LauncherProgram kLauncherPrograms[] = {
    {"MinecraftLauncher.exe", ""},  // the classic launcher, wherever it was put
    {"Minecraft.exe", "/windowsapps/microsoft.4297127d64ec6_"},  // the Store's
};

// The ids of the running processes whose program is the official launcher.
std::vector<int64_t> launcherProcesses(Host& h) {
  std::vector<int64_t> ids;
  Result<std::vector<RunningProcess>> list = h.processes();
  if (list.err) return ids;
  for (const auto& p : list.value) {
    if (p.id <= 0) continue;
    std::string image = foldPath(p.imagePath);
    for (const auto& l : kLauncherPrograms) {
      if (sameNameIgnoringCase(baseName(image), l.name) &&
          image.find(l.folder) != std::string::npos) {
        ids.push_back(p.id);
        break;
      }
    }
  }
  return ids;
}

// The programs the game runs in: the launchers start it with javaw.exe,
// and some with java.exe.
const char* const kGamePrograms[] = {"javaw.exe", "java.exe"};

// Whether commandLine names dir as a whole folder (not the start of a longer
// name), both already folded.
bool namesFolder(std::string_view commandLine, std::string_view dir) {
  for (size_t at = commandLine.find(dir); at != std::string_view::npos;
       at = commandLine.find(dir, at + 1)) {
    size_t end = at + dir.size();
    if (end == commandLine.size() ||
        std::string_view("/\" \t;").find(commandLine[end]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// A registry key's version ("21.0.5.11", "1.8") as numbers; a part that is
// not a number stops it.
std::vector<int> versionNumbers(std::string_view v) {
  std::vector<int> out;
  for (std::string_view part : split(v, '.')) {
    if (part.empty() || part.size() > 6 ||
        part.find_first_not_of("0123456789") != std::string_view::npos) {
      break;
    }
    int n = 0;
    for (char c : part) n = n * 10 + (c - '0');
    out.push_back(n);
  }
  return out;
}

// Where Java's installers register a runtime: under key, one subkey per
// version, in it (below that, when given) the value naming the runtime's
// folder; per machine and per user alike.
struct RegisteredJava {
  const char* key;
  const char* below;
  const char* value;
};
const RegisteredJava kRegisteredJava[] = {
    {"SOFTWARE\\Eclipse Adoptium\\JRE", "hotspot\\MSI", "Path"},
    {"SOFTWARE\\Eclipse Adoptium\\JDK", "hotspot\\MSI", "Path"},
    {"SOFTWARE\\JavaSoft\\JDK", "", "JavaHome"},
    {"SOFTWARE\\JavaSoft\\JRE", "", "JavaHome"},
    {"SOFTWARE\\JavaSoft\\Java Runtime Environment", "", "JavaHome"},
    {"SOFTWARE\\Microsoft\\JDK", "hotspot\\MSI", "Path"},
};

// The registered runtimes' java.exe, newest version first within each key;
// versions known to be older than 21 are left out (each candidate costs a
// child process).
std::vector<std::string> registeredJava(Host& h) {
  std::vector<std::string> out;
  for (const auto& r : kRegisteredJava) {
    for (RegistryRoot root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser}) {
      std::vector<std::string> versions = h.registrySubkeys(root, r.key);
      std::stable_sort(versions.begin(), versions.end(),
                       [](const std::string& a, const std::string& b) {
                         return versionNumbers(a) > versionNumbers(b);
                       });
      for (const auto& v : versions) {
        std::vector<int> n = versionNumbers(v);
        int major = n.size() >= 2 && n[0] == 1 ? n[1] : n.empty() ? 0 : n[0];
        if (!n.empty() && major < 21) continue;
        std::string key = std::string(r.key) + "\\" + v;
        if (*r.below) key += std::string("\\") + r.below;
        std::optional<std::string> dir = h.registryValue(root, key, r.value);
        if (dir && !trimSpace(*dir).empty()) {
          out.push_back(joinPath({slashes(std::string(trimSpace(*dir))), "bin/java.exe"}));
        }
      }
    }
  }
  return out;
}

// Where the launchers keep the runtimes they download, each walked for
// java.exe: the classic launcher beside its program, the Store's in its
// package's data, older launchers in the game folder.
std::vector<std::string> launcherRuntimeFolders(Host& h, const std::string& gameDir) {
  std::string launcher = officialLauncher(h);
  return {joinPath({launcher.substr(0, launcher.rfind('/')), "runtime"}),
          joinPath({storePackageDir(h), "LocalCache/Local/runtime"}),
          joinPath({gameDir, "runtime"})};
}

}  // namespace

const HostNames& WindowsSystem::names() {
  static const HostNames n = {"windows", "windows", "amd64", "windows", "x64", "zip"};
  return n;
}

// Nothing to tune: the C runtime's heap is the system's. (The command line's
// console takes UTF-8 where main attaches it: console_windows.cpp.)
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
          joinPath({gameDir, "launcher_profiles_microsoft_store.json"}), officialLauncher(h),
          storePackageDir(h)};
}

std::vector<std::string> WindowsSystem::tlauncherMarks(Host& h, const std::string& gameDir) {
  return {joinPath({gameDir, "TlauncherProfiles.json"}), joinPath({gameDir, "TLauncher.exe"}),
          joinPath({roamingDir(h), ".tlauncher"})};
}

bool WindowsSystem::launcherRunning(Host& h) {
  if (!gameDirOverride(h).empty()) return false;
  return !launcherProcesses(h).empty();
}

// Asks the launcher to close as its window's close button would, as Linux
// sends TERM; never forced, so it saves its files as it always does.
void WindowsSystem::closeLauncher(Host& h) {
  for (int64_t id : launcherProcesses(h)) {
    h.askToClose(id);  // a launcher without a window is left alone: the run waits for it
  }
}

// The classic launcher by its program; the Store's through the shell, as
// its tile in the Start menu starts it; TLauncher by its program in the
// game folder.
bool WindowsSystem::openLauncher(Host& h, InstallMode mode) {
  if (mode == InstallMode::TLauncher) {
    std::string program = tlauncherProgram(h);
    return exists(program) && h.spawnDetached(program, {});
  }
  if (std::string classic = officialLauncher(h); exists(classic)) {
    return h.spawnDetached(classic, {});
  }
  if (storeLauncherInstalled(h)) {
    return h.shellOpen("shell:AppsFolder\\" + std::string(kStorePackage) + "!Minecraft");
  }
  return false;
}

bool WindowsSystem::launcherFound(Host& h, InstallMode mode) {
  if (mode == InstallMode::TLauncher) return exists(tlauncherProgram(h));
  return exists(officialLauncher(h)) || storeLauncherInstalled(h);
}

// Windows refuses to replace a jar the game holds open.
bool WindowsSystem::gameRunning(Host& h, const std::string& packDir) {
  std::string dir = foldPath(packDir);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return false;
  Result<std::vector<RunningProcess>> list = h.processes();
  if (list.err) return false;
  for (const auto& p : list.value) {
    std::string_view name = baseName(p.imagePath);
    bool java = std::any_of(std::begin(kGamePrograms), std::end(kGamePrograms),
                            [&](const char* g) { return sameNameIgnoringCase(name, g); });
    if (java && namesFolder(foldPath(p.commandLine), dir)) return true;
  }
  return false;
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
  for (auto& p : registeredJava(h)) out.push_back(std::move(p));
  out.push_back(downloadedJavaExecutable(h, packID));
  for (const auto& dir : launcherRuntimeFolders(h, gameDir)) {
    for (auto& p : h.findFiles(dir, "java.exe", 8)) out.push_back(std::move(p));
  }
  // Each is asked once: the same runtime may be registered per machine and
  // per user, or be both JAVA_HOME and on PATH.
  std::vector<std::string> unique;
  for (auto& p : out) {
    if (std::find(unique.begin(), unique.end(), p) == unique.end()) unique.push_back(std::move(p));
  }
  return unique;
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
