// The report of the machine's state for the page and the install run.
#pragma once

#include <cstdint>
#include <string>

#include "jsonio.h"
#include "pack.h"

struct LauncherInfo {
  bool Found = false;
  std::string Path;  // the game directory when found
};

struct State {
  ::Pack Pack;  // currentPack with its mod list emptied
  int64_t Mods = 0;
  int64_t SizeMB = 0;
  std::string OS;
  LauncherInfo Official;
  LauncherInfo TLauncher;
  bool LauncherRunning = false;
  std::string Installed;
  int64_t Memory = 0;
  bool Running = false;
  bool NeedNewInstaller = false;
  std::string Site;
};

// Computed afresh on every call; never fails.
State currentState();
// Keys in declared order; "pack" with "mods": null.
Json stateToJson(const State& s);
