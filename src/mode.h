// The install mode: the launcher the pack goes into. The player's choice
// arrives as text ("official" or "tlauncher") from the page or the command
// line and is parsed once there; the text stays only where it is shown or
// logged.
#pragma once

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
