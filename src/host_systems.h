// Each system's rules: where the game and the installer keep their files,
// which launchers there are and how to find, open and close them, how to
// show an alert, where Java may be. Pure functions over a Host's machine
// half, so the test binary checks every system's rules on any machine with
// the fake host. One struct per system (host_linux.cpp, host_darwin.cpp,
// host_windows_rules.cpp);
// WithSystem joins one to a machine to make a whole Host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host.h"

// Linux: the game in ~/.minecraft, the installer's data under
// XDG_DATA_HOME, the official launcher as the minecraft-launcher package
// installs it, desktop requests through xdg-open and zenity.
struct LinuxSystem {
  static const HostNames& names();
  static void tuneMemory(Host& h);
  static std::string gameDir(Host& h);
  static std::string userCacheDir(Host& h);
  static int64_t memoryGB(Host& h);
  static std::vector<std::string> officialMarks(Host& h, const std::string& gameDir);
  static std::vector<std::string> tlauncherMarks(Host& h, const std::string& gameDir);
  static bool launcherRunning(Host& h);
  static void closeLauncher(Host& h);
  static bool openLauncher(Host& h, InstallMode mode);
  static bool launcherFound(Host& h, InstallMode mode);
  static bool gameRunning(Host& h, const std::string& packDir);
  static void openPath(Host& h, const std::string& path);
  static bool openBrowser(Host& h, const std::string& url);
  static void showError(Host& h, const std::string& message);
  static std::vector<std::string> javaCandidates(Host& h, const std::string& gameDir,
                                                 const std::string& packID);
  static std::string downloadedJavaExecutable(Host& h, const std::string& packID);
};

// macOS: the game and the installer under ~/Library/Application Support,
// the launchers as applications in /Applications, and the system's own
// commands (sysctl, ps, osascript, open, java_home) for everything else.
struct DarwinSystem {
  static const HostNames& names();
  static void tuneMemory(Host& h);
  static std::string gameDir(Host& h);
  static std::string userCacheDir(Host& h);
  static int64_t memoryGB(Host& h);
  static std::vector<std::string> officialMarks(Host& h, const std::string& gameDir);
  static std::vector<std::string> tlauncherMarks(Host& h, const std::string& gameDir);
  static bool launcherRunning(Host& h);
  static void closeLauncher(Host& h);
  static bool openLauncher(Host& h, InstallMode mode);
  static bool launcherFound(Host& h, InstallMode mode);
  static bool gameRunning(Host& h, const std::string& packDir);
  static void openPath(Host& h, const std::string& path);
  static bool openBrowser(Host& h, const std::string& url);
  static void showError(Host& h, const std::string& message);
  static std::vector<std::string> javaCandidates(Host& h, const std::string& gameDir,
                                                 const std::string& packID);
  static std::string downloadedJavaExecutable(Host& h, const std::string& packID);
};

// Windows: the game in %APPDATA%\.minecraft, the installer's data (and the
// Java it downloads, a zip) in %LOCALAPPDATA%, the official launcher where
// its installer puts it or from the Microsoft Store, Java also from the
// registry, the machine's own process list (which also tells a running game
// that holds its jars), shell and alert.
struct WindowsSystem {
  static const HostNames& names();
  static void tuneMemory(Host& h);
  static std::string gameDir(Host& h);
  static std::string userCacheDir(Host& h);
  static int64_t memoryGB(Host& h);
  static std::vector<std::string> officialMarks(Host& h, const std::string& gameDir);
  static std::vector<std::string> tlauncherMarks(Host& h, const std::string& gameDir);
  static bool launcherRunning(Host& h);
  static void closeLauncher(Host& h);
  static bool openLauncher(Host& h, InstallMode mode);
  static bool launcherFound(Host& h, InstallMode mode);
  static bool gameRunning(Host& h, const std::string& packDir);
  static void openPath(Host& h, const std::string& path);
  static bool openBrowser(Host& h, const std::string& url);
  static void showError(Host& h, const std::string& message);
  static std::vector<std::string> javaCandidates(Host& h, const std::string& gameDir,
                                                 const std::string& packID);
  static std::string downloadedJavaExecutable(Host& h, const std::string& packID);
};

// A whole Host: System's rules over Machine's machine half. The real host is
// WithSystem<the build's system, its machine> (CMake names the system in
// BRISVALDINE_HOST_SYSTEM); tests use WithSystem<any system, the fake>.
template <class System, class Machine>
class WithSystem : public Machine {
 public:
  using Machine::Machine;

  const HostNames& names() override { return System::names(); }
  void tuneMemory() override { System::tuneMemory(*this); }
  std::string gameDir() override { return System::gameDir(*this); }
  std::string userCacheDir() override { return System::userCacheDir(*this); }
  int64_t memoryGB() override { return System::memoryGB(*this); }
  std::vector<std::string> officialMarks(const std::string& gameDir) override {
    return System::officialMarks(*this, gameDir);
  }
  std::vector<std::string> tlauncherMarks(const std::string& gameDir) override {
    return System::tlauncherMarks(*this, gameDir);
  }
  bool launcherRunning() override { return System::launcherRunning(*this); }
  void closeLauncher() override { System::closeLauncher(*this); }
  bool openLauncher(InstallMode mode) override { return System::openLauncher(*this, mode); }
  bool launcherFound(InstallMode mode) override { return System::launcherFound(*this, mode); }
  bool gameRunning(const std::string& packDir) override {
    return System::gameRunning(*this, packDir);
  }
  void openPath(const std::string& path) override { System::openPath(*this, path); }
  bool openBrowser(const std::string& url) override { return System::openBrowser(*this, url); }
  void showError(const std::string& message) override { System::showError(*this, message); }
  std::vector<std::string> javaCandidates(const std::string& gameDir,
                                          const std::string& packID) override {
    return System::javaCandidates(*this, gameDir, packID);
  }
  std::string downloadedJavaExecutable(const std::string& packID) override {
    return System::downloadedJavaExecutable(*this, packID);
  }
};

// Helpers the systems' rules share.

// message as a double-quoted AppleScript string literal for the macOS alert's
// body: quote and backslash escaped, control characters as \a \b \f \n \r
// \t \v, other unprintable characters as \xHH, \uHHHH or \UHHHHHHHH,
// printable characters (Cyrillic too) unchanged, bytes that are not UTF-8 as
// \xHH.
std::string quoteAlertText(std::string_view message);

// The installer's folder inside cacheDir, created (with its parents) on
// every call so that a failure once does not stick.
std::string toolsDirIn(const std::string& cacheDir, const std::string& packID);
// BRISVALDINE_MC_DIR when it is set and not empty, else "".
std::string gameDirOverride(Host& h);
// A byte count in whole GiB, halves rounded up.
int64_t roundGiB(int64_t bytes);
// The first path that exists, in order; "" when none does.
std::string firstExisting(const std::vector<std::string>& paths);
// Where PATH finds an executable file called name, or "" (POSIX systems).
std::string findOnPath(Host& h, const std::string& name);
// Where Windows' PATH (";"-separated, PATHEXT's extensions tried on a bare
// name) finds a file called name, or "".
std::string findOnWindowsPath(Host& h, const std::string& name);
