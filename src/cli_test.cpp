#include "cli.h"

#include <gtest/gtest.h>

#include "fsutil.h"
#include "progress.h"
#include "testsupport_host.h"
#include "testsupport_httpserver.h"
#include "testsupport_paths.h"

namespace {

std::string capture(FILE* f) {
  fflush(f);
  rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// The sampler looks only when the run asks it to: once after each change.
TEST(CommandLine, PrintsChangedLinesThenTheOutcome) {
  FILE* out = tmpfile();
  int status = runCLI(
      "official",
      [](const std::string&) {
        progress().step(0, "Ищу Java 21");
        sampleProgressNow();
        progress().set("", 50);  // percent alone never makes a new line
        sampleProgressNow();
        progress().step(1, "");
        sampleProgressNow();
        progress().wait("Закрой лаунчер");  // nor does the waiting text
        sampleProgressNow();
        sampleProgressNow();  // nor does a second look at the same state
        progress().finish(Error(), "Всё готово");
      },
      out, std::chrono::milliseconds(0));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(capture(out),
            "[1/5] Java — Ищу Java 21\n"
            "[2/5] NeoForge — \n"
            "ГОТОВО: Всё готово\n");
  fclose(out);
}

TEST(CommandLine, ErrorEndsWithStatusOne) {
  FILE* out = tmpfile();
  int status = runCLI(
      "tlauncher",
      [](const std::string& mode) {
        EXPECT_EQ(mode, "tlauncher");
        progress().finish(Error::make("первая строка\nвторая"), "");
      },
      out, std::chrono::milliseconds(40));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(capture(out), "ОШИБКА: первая строка\nвторая\n");
  fclose(out);
}

// A system that refuses the run its thread still gets the run and its outcome,
// not an ended process.
TEST(CommandLine, ARefusedThreadRunsTheInstallHere) {
  FakeHost fake;
  fake.refuseThreadsAfter(0);
  setHost(&fake);
  FILE* out = tmpfile();
  int status = runCLI(
      "official",
      [](const std::string&) {
        progress().step(0, "Ищу Java 21");
        sampleProgressNow();
        progress().finish(Error(), "Всё готово");
      },
      out, std::chrono::milliseconds(0));
  setHost(nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fake.threadRefusals(), 1);
  EXPECT_EQ(capture(out), "ГОТОВО: Всё готово\n");
  fclose(out);
}

// The real program, sealed like the other end-to-end runs: the refresh
// switched off (and pointed at a local site that must see no request), a
// scratch home and game folder.
TEST(CommandLine, MissingModeIsAUsageError) {
  TempDir dir;
  TestHttpServer site;
  site.on("/pack/pack.json", Reply::ok("{}"));
  ASSERT_FALSE(makeDirs(dir / "mc"));
  ProgramRun r = runProgram(installerBinary(), {"--cli"},
                            {{"HOME", dir / "home"},
                             {"XDG_DATA_HOME", dir / "data"},
                             {"BRISVALDINE_MC_DIR", dir / "mc"},
                             {"BRISVALDINE_OFFLINE", "1"},
                             {"BRISVALDINE_UPDATE_URL", site.url("/pack/pack.json")}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Укажи лаунчер: " + installerBinary() + " --cli official или " +
                       installerBinary() + " --cli tlauncher\n");
  EXPECT_TRUE(site.requests().empty());
}

}  // namespace
