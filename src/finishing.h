// The last two steps of a run: the pack's settings, server list, options and
// memory figure; then the TLauncher message or the official launcher's
// profile.
#pragma once

#include <cstdint>
#include <string>

#include "error.h"
#include "installer.h"

// Gigabytes of heap the game gets for a machine with machineGB of memory.
int64_t memoryFigure(int64_t machineGB);

// Steps 3 and 4; the result is the run's closing message or its error.
Result<std::string> finishInstall(const InstallRun& run);
