// The install mode: the launcher the pack goes into. The player's choice
// arrives as text ("official" or "tlauncher") at two edges, the command line
// and the page's request body, and is parsed once there; from there on a run
// carries the InstallMode, and the text stays only where it is shown or
// logged.
#pragma once

#include <string>
#include <string_view>

enum class InstallMode {
  Official,   // "official": a profile of the official Minecraft Launcher
  TLauncher,  // "tlauncher": a standalone version for TLauncher
  Other,      // any other word: the page refuses it; the command line runs it,
              // with TLauncher's preconditions and the official launcher's
              // finishing step, as it always has
};

// The exact, case-sensitive names; anything else is Other.
InstallMode parseInstallMode(std::string_view text);

// A mode as it arrived: the parsed mode, and the word it came as, which the
// tracker's snapshot and the log's header show (for Other, the word given on
// the command line).
struct ModeChoice {
  InstallMode mode = InstallMode::Other;
  std::string name;
};

// Parses word once and keeps it for showing.
ModeChoice chooseMode(std::string_view word);
