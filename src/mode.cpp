/*
 * Turns a word into a mode by exact comparison, keeping the word even for Other.
 */
#include "mode.h"

InstallMode parseInstallMode(std::string_view text) {
  if (text == "official") return InstallMode::Official;
  if (text == "tlauncher") return InstallMode::TLauncher;
  return InstallMode::Other;
}

ModeChoice chooseMode(std::string_view word) {
  return {parseInstallMode(word), std::string(word)};
}
