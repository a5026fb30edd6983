#include "cli.h"

#include <gtest/gtest.h>

#include "fsutil.h"
#include "progress.h"
#include "testsupport_host.h"
#include "testsupport_httpserver.h"
#include "testsupport_paths.h"

namespace {

// The sampler looks only when the run asks it to: once after each change.
TEST(CommandLine, PrintsChangedLinesThenTheOutcome) {
  FILE* out = tmpfile();
  Progress progress;
  int status = runCLI(
      progress, chooseMode("official"),
      [&](const ModeChoice&) {
        progress.step(RunStep::Java, "Ищу Java 21");
        sampleProgressNow();
        progress.set("", 50);  // percent alone never makes a new line
        sampleProgressNow();
        progress.step(RunStep::NeoForge, "");
        sampleProgressNow();
        progress.wait("Закрой лаунчер");  // nor does the waiting text
        sampleProgressNow();
        sampleProgressNow();  // nor does a second look at the same state
        progress.finish(Error(), "Всё готово");
      },
      out, std::chrono::milliseconds(0));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readBack(out),
            "[1/5] Java — Ищу Java 21\n"
            "[2/5] NeoForge — \n"
            "ГОТОВО: Всё готово\n");
  fclose(out);
}

TEST(CommandLine, ErrorEndsWithStatusOne) {
  FILE* out = tmpfile();
  Progress progress;
  int status = runCLI(
      progress, chooseMode("tlauncher"),
      [&](const ModeChoice& mode) {
        EXPECT_EQ(mode.mode, InstallMode::TLauncher);
        EXPECT_EQ(mode.name, "tlauncher");
        EXPECT_EQ(progress.snapshot().Mode, "tlauncher");
        progress.finish(Error::make("первая строка\nвторая"), "");
      },
      out, std::chrono::milliseconds(40));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(readBack(out), "ОШИБКА: первая строка\nвторая\n");
  fclose(out);
}

// A system that refuses the run its thread still gets the run and its outcome,
// not an ended process.
TEST(CommandLine, ARefusedThreadRunsTheInstallHere) {
  FakeHost fake;
  fake.refuseThreadsAfter(0);
  setHost(&fake);
  FILE* out = tmpfile();
  Progress progress;
  int status = runCLI(
      progress, chooseMode("official"),
      [&](const ModeChoice&) {
        progress.step(RunStep::Java, "Ищу Java 21");
        sampleProgressNow();
        progress.finish(Error(), "Всё готово");
      },
      out, std::chrono::milliseconds(0));
  setHost(nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fake.threadRefusals(), 1);
  EXPECT_EQ(readBack(out), "ГОТОВО: Всё готово\n");
  fclose(out);
}

}  // namespace
