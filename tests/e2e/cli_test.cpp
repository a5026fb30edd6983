// The real program on its command line.
#include <gtest/gtest.h>

#include "fsutil.h"
#include "testsupport_httpserver.h"
#include "testsupport_paths.h"

namespace {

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
  EXPECT_EQ(r.err, consoleLines("Укажи лаунчер: " + installerBinary() + " --cli official или " +
                                installerBinary() + " --cli tlauncher\n"));
  EXPECT_TRUE(site.requests().empty());
}

}  // namespace
