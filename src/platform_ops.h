// The host operations that differ between systems, as one table per system.
// platform.cpp forwards platform.h's free functions to the host's own table;
// the test binary links both tables and checks each of them on any machine.
// Also the small helpers the tables share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

struct PlatformOps {
  // Sets the memory allocator up for a small process: called first thing in
  // main, before any other thread exists.
  void (*tuneMemory)();
  std::string (*mcDir)();
  std::string (*userCacheDir)();
  int64_t (*memoryGB)();
  // Paths whose existence shows that a launcher is installed, in the order
  // they are tried (programs on PATH included once found).
  std::vector<std::string> (*officialMarks)(const std::string& gameDir);
  std::vector<std::string> (*tlauncherMarks)(const std::string& gameDir);
  bool (*launcherRunning)();
  void (*closeLauncher)();
  bool (*openLauncher)(InstallMode mode);
  void (*openPath)(const std::string& path);
  bool (*openBrowser)(const std::string& url);
  void (*showError)(const std::string& message);
  std::vector<std::string> (*javaCandidates)(const std::string& gameDir);
  std::string (*downloadedJavaExecutable)();
  HostNames names;
};

const PlatformOps& darwinPlatform();
const PlatformOps& linuxPlatform();
const PlatformOps& windowsPlatform();
// The table of the system the program is built for (platform_host_*.cpp).
const PlatformOps& hostPlatform();

// message as a double-quoted AppleScript string literal for the macOS alert's
// body: quote and backslash escaped, control characters as \a \b \f \n \r
// \t \v, other unprintable characters as \xHH, \uHHHH or \UHHHHHHHH,
// printable characters (Cyrillic too) unchanged, bytes that are not UTF-8 as
// \xHH.
std::string quoteAlertText(std::string_view message);

// The installer's folder inside cacheDir, created (with its parents) on
// every call so that a failure once does not stick.
std::string toolsDirIn(const std::string& cacheDir);
// BRISVALDINE_MC_DIR when it is set and not empty, else "".
std::string mcDirOverride();
// A byte count in whole GiB, halves rounded up.
int64_t roundGiB(int64_t bytes);
// The first path that exists, in order; "" when none does.
std::string firstExisting(const std::vector<std::string>& paths);
// Where PATH finds an executable file called name, or "".
std::string findOnPath(const std::string& name);
// Every non-folder entry called name under root, at most maxDepth levels
// down, folders' entries in byte order, links not followed.
std::vector<std::string> walkForName(const std::string& root, const std::string& name,
                                     int maxDepth);
