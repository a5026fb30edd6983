// The report of the machine's state for the page and the install run.
#pragma once

#include <cstdint>
#include <string>

#include "installer.h"
#include "jsonio.h"
#include "pack.h"

struct LauncherInfo {
  bool Found = false;
  std::string Path;  // the game directory when found
};

// The field names are the page's JSON keys in another letter case
// (stateToJson); Pack among them.
struct State {
  ::Pack Pack;  // the pack in force with its mod list emptied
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

// Computed afresh on every call from the installer's pack and tracker and
// the machine; never fails.
State currentState(const Installer& in);
// Keys in declared order; "pack" with "mods": null.
Json stateToJson(const State& s);
