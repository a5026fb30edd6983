// The last two steps of a run: the pack's settings, server list, options and
// memory figure; then the TLauncher message or the official launcher's
// profile.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "error.h"
#include "mode.h"

// What the first steps of a run hand over to the finishing stages.
struct RunPaths {
  InstallMode mode = InstallMode::Other;
  std::string gameDir;
  std::string packDir;
  std::string tmpDir;
  // The profiles file held a "NeoForge" profile before this run's NeoForge
  // stage could add one.
  bool neoforgeProfileExisted = false;
};

// Gigabytes of heap the game gets for a machine with machineGB of memory.
int64_t memoryFigure(int64_t machineGB);

// Steps 3 and 4; the result is the run's closing message or its error.
Result<std::string> finishInstall(const RunPaths& run);

// How long the run waits between two looks at the official launcher.
extern std::chrono::milliseconds launcherPollInterval;
