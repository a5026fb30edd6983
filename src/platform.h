// Everything the program knows about the machine it runs on: where the game
// and the installer keep their files, how much memory there is, which
// launchers are present, and how to ask the system to open things. One
// implementation per host system (platform_darwin.cpp, platform_linux.cpp);
// the build picks the host's own, and callers never need to know which.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "error.h"
#include "mode.h"

std::string home();          // the user's home folder, or "" when unknown
std::string gameDir();       // the game directory
std::string userCacheDir();  // where applications keep their data
// The installer's own folder, "<packID>-installer" in userCacheDir(); created
// when asked for.
std::string toolsDir(const std::string& packID);
std::string logPath(const std::string& packID);  // the run's log file in toolsDir()
int64_t memoryGB();          // physical memory in whole GiB, rounded

// Keeps the allocator's footprint small (few arenas for our handful of
// threads). Call first thing in main, before any other thread exists.
void tuneMemory();

// Runs program in dir (empty: our current folder) with stdin from the null
// device; value is stdout and stderr together in the order written, also when
// err is set (could not start, non-zero exit or a signal).
Result<std::string> runHidden(const std::string& dir, const std::string& program,
                              const std::vector<std::string>& args);

bool officialInstalled(const std::string& gameDir);
bool tlauncherInstalled(const std::string& gameDir);
bool launcherRunning();  // the official launcher
void closeLauncher();
bool openLauncher(InstallMode mode);
void openPath(const std::string& path);
// false when the page certainly did not open (Linux: xdg-open missing or
// failed); macOS does not look at open's outcome and always answers true.
bool openBrowser(const std::string& url);

// The native critical alert titled "Ошибка установщика"; waits until it is
// gone; failures ignored.
void showError(const std::string& message);

// Java programs worth asking for their version, best first.
std::vector<std::string> javaCandidates(const std::string& gameDir, const std::string& packID);
// Where the downloaded runtime's java lies inside its unpacked folder.
std::string downloadedJavaExecutable(const std::string& packID);

struct HostNames {
  const char* stateOS;       // "darwin" / "linux": the state report's "os"
  const char* system;        // "darwin" / "linux": the log header's system
  const char* arch;          // "amd64" / "arm64": the log header's architecture
  const char* adoptiumOS;    // "mac" / "linux"
  const char* adoptiumArch;  // "x64" / "aarch64"
};
const HostNames& hostNames();
