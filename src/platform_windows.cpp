// The host operations on Windows: the game in %APPDATA%\.minecraft, the
// installer's own folder (and the Java it downloads) in %LOCALAPPDATA%, the
// official launcher where its installer puts it, the shell for opening
// pages and folders, a message box for the alert.
#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cwctype>

#include "fsutil.h"
#include "host.h"
#include "platform_ops.h"
#include "winutil.h"

namespace windowshost {

std::string knownFolder(REFKNOWNFOLDERID id) {
  PWSTR p = nullptr;
  std::string out;
  if (SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &p) == S_OK && p) out = narrowPath(p);
  CoTaskMemFree(p);
  return out;
}

std::string roamingDir() {
  std::string d = knownFolder(FOLDERID_RoamingAppData);
  return d.empty() ? joinPath({home(), "AppData/Roaming"}) : d;
}

std::string mcDir() {
  std::string dir = mcDirOverride();
  if (dir.empty()) return joinPath({roamingDir(), ".minecraft"});
  for (char& c : dir) {
    if (c == '\\') c = '/';  // the program's paths use "/" throughout
  }
  return dir;
}

// Local, not roaming: the downloaded Java has no place in a profile that
// follows the player from machine to machine.
std::string userCacheDir() {
  std::string d = knownFolder(FOLDERID_LocalAppData);
  return d.empty() ? joinPath({home(), "AppData/Local"}) : d;
}

int64_t memoryGB() {
  MEMORYSTATUSEX m{};
  m.dwLength = sizeof m;
  if (!GlobalMemoryStatusEx(&m)) return 8;
  return roundGiB(int64_t(m.ullTotalPhys));
}

std::string programFilesX86() {
  std::string d = knownFolder(FOLDERID_ProgramFilesX86);
  return d.empty() ? "C:/Program Files (x86)" : d;
}

std::string officialLauncher() {
  return joinPath({programFilesX86(), "Minecraft Launcher/MinecraftLauncher.exe"});
}

std::vector<std::string> officialMarks(const std::string& gameDir) {
  return {joinPath({gameDir, "launcher_profiles.json"}),
          joinPath({gameDir, "launcher_profiles_microsoft_store.json"}), officialLauncher()};
}

std::vector<std::string> tlauncherMarks(const std::string& gameDir) {
  return {joinPath({gameDir, "TlauncherProfiles.json"}), joinPath({gameDir, "TLauncher.exe"}),
          joinPath({roamingDir(), ".tlauncher"})};
}

bool sameNameIgnoringCase(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; a++, b++) {
    if (std::towlower(*a) != std::towlower(*b)) return false;
  }
  return *a == *b;
}

// The ids of the running processes whose program is the official launcher.
std::vector<DWORD> launcherProcesses() {
  std::vector<DWORD> ids;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
    if (sameNameIgnoringCase(e.szExeFile, L"MinecraftLauncher.exe")) ids.push_back(e.th32ProcessID);
  }
  CloseHandle(snap);
  return ids;
}

bool launcherRunning() {
  if (!mcDirOverride().empty()) return false;
  return !launcherProcesses().empty();
}

void closeLauncher() {
  for (DWORD id : launcherProcesses()) {
    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, id);
    if (!h) continue;  // gone meanwhile, or not ours to end
    TerminateProcess(h, 1);
    CloseHandle(h);
  }
}

bool openLauncher(InstallMode mode) {
  if (mode == InstallMode::TLauncher) return host().spawnDetached(joinPath({mcDir(), "TLauncher.exe"}), {});
  return host().spawnDetached(officialLauncher(), {});
}

bool shellOpen(const std::string& what) {
  HINSTANCE r = ShellExecuteW(nullptr, L"open", widen(what).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(r) > 32;
}

void openPath(const std::string& path) {
  std::string p = path;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  shellOpen(p);
}

bool openBrowser(const std::string& url) { return shellOpen(url); }

void showError(const std::string& message) {
  MessageBoxW(nullptr, widen(message).c_str(), L"Ошибка установщика", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::string downloadedJavaExecutable() {
  return joinPath({toolsDirIn(userCacheDir()), "jre/bin/java.exe"});
}

std::vector<std::string> javaCandidates(const std::string& gameDir) {
  std::vector<std::string> out;
  std::string javaHome = envVar("JAVA_HOME");
  if (!javaHome.empty()) out.push_back(joinPath({javaHome, "bin/java.exe"}));
  if (std::string onPath = findOnPath("java"); !onPath.empty()) out.push_back(onPath);
  out.push_back(downloadedJavaExecutable());
  for (auto& p : walkForName(joinPath({gameDir, "runtime"}), "java.exe", 8)) out.push_back(std::move(p));
  return out;
}

// Nothing to tune in the allocator; at the same early point the console is
// told that what the program prints is UTF-8 (it assumes the OEM code page).
void tuneMemory() {
  SetConsoleOutputCP(CP_UTF8);  // without a console there is nothing to set
}

}  // namespace windowshost

const PlatformOps& windowsPlatform() {
  static const PlatformOps ops = {
    .tuneMemory = windowshost::tuneMemory,
    .mcDir = windowshost::mcDir,
    .userCacheDir = windowshost::userCacheDir,
    .memoryGB = windowshost::memoryGB,
    .officialMarks = windowshost::officialMarks,
    .tlauncherMarks = windowshost::tlauncherMarks,
    .launcherRunning = windowshost::launcherRunning,
    .closeLauncher = windowshost::closeLauncher,
    .openLauncher = windowshost::openLauncher,
    .openPath = windowshost::openPath,
    .openBrowser = windowshost::openBrowser,
    .showError = windowshost::showError,
    .javaCandidates = windowshost::javaCandidates,
    .downloadedJavaExecutable = windowshost::downloadedJavaExecutable,
    .names = {"windows", "windows", "amd64", "windows", "x64"},
  };
  return ops;
}
