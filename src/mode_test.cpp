/*
 * Checks that near misses in case, spacing or length parse as Other.
 */
#include "mode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(InstallModeText, ParsedExactly) {
  // The last text is given length 10 to keep its zero byte; the nine letters alone would match.
  const std::pair<std::string, InstallMode> cases[] = {
      {"official", InstallMode::Official},
      {"tlauncher", InstallMode::TLauncher},
      {"TLauncher", InstallMode::Other},
      {"Official", InstallMode::Other},
      {"official ", InstallMode::Other},
      {"", InstallMode::Other},
      {std::string("tlauncher\0", 10), InstallMode::Other},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parseInstallMode(text), want) << text;
}

}  // namespace
