#include "install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "finishing.h"
#include "fsutil.h"
#include "installer.h"
#include "log.h"
#include "pack.h"
#include "serversdat.h"
#include "testsupport_fakesite.h"
#include "testsupport_host.h"
#include "testsupport_httpserver.h"
#include "testsupport_java.h"
#include "testsupport_paths.h"
#include "testsupport_sandbox.h"
#include "text.h"

namespace {

TEST(InstallText, MemoryFigure) {
  // The values sit on both sides of each step: 6 and 7, 10 and 11, 14 and 15. 64 shows that the
  // figure stops growing at 6, and 0 that it doesn't fall below 3.
  const std::pair<int64_t, int64_t> table[] = {{6, 3},  {7, 4},  {8, 4},  {10, 4}, {11, 5},
                                               {14, 5}, {15, 6}, {64, 6}, {0, 3}};
  for (auto [machine, figure] : table) EXPECT_EQ(memoryFigure(machine), figure) << machine;
}

}  // namespace

namespace {

// The NeoForge stage in-process, with its installer fetched from a local
// server and run by a stand-in java; the retry pauses are recorded, not slept.
class NeoForgeStage : public ::testing::Test {
 protected:
  void SetUp() override {
    noSleep.runRealPrograms();  // the stand-in java
    ASSERT_FALSE(loadBuiltinPack(in));
    ASSERT_FALSE(makeDirs(dir / "mc/versions"));
    ASSERT_FALSE(makeDirs(dir / "tmp"));
    // Ten thousand bytes of installer output: a thousand numbered lines.
    std::string out;
    for (int i = 0; i < 1000; i++) out += fmt::format("line {:04}\n", i);
    ASSERT_EQ(out.size(), 10000u);
    ASSERT_FALSE(writeFile(dir / "out.txt", out));
    ASSERT_FALSE(makeDirs(dir / "jdk/bin"));
    StandInJava java;  // the installer's output, then a failure
    java.output = dir / "out.txt";
    java.status = 1;
    ASSERT_FALSE(writeStandInJava(dir / ("jdk/bin/" + javaFileName()), java));
    in.tunables.neoforgeMaven = srv.url("/maven");
    logFile = fopen((dir / "log").c_str(), "w+b");
    logToFile(logFile);
  }
  void TearDown() override {
    // The logger still holds this FILE*, so it is detached before the file is closed.
    logDiscard();
    fclose(logFile);
  }
  std::string log() { return readFile(dir / "log").value; }

  // Declared first because the members below build their paths from it; it is also destroyed last.
  TempDir dir;
  TestHttpServer srv;
  FakeHost noSleep;
  FILE* logFile = nullptr;
  Installer in;
  // Members are initialised before SetUp, so the run already sees these values when it looks for
  // the game, Java, home and temporary folders.
  ScopedEnv mc{"BRISVALDINE_MC_DIR", dir / "mc"};
  ScopedEnv javaHome{"JAVA_HOME", dir / "jdk"};
  ScopedEnv home{"HOME", dir / "home"};
  ScopedEnv data{"XDG_DATA_HOME", dir / "data"};
  ScopedEnv path{"PATH", "/usr/bin:/bin"};
  ScopedEnv tmp{"TMPDIR", dir / "tmp"};
  // The version must match the built-in pack that SetUp loads, and the /maven prefix the address
  // given to tunables. With either out of step, the reply registered for this path would not be
  // served.
  const std::string jarPath =
      "/maven/releases/net/neoforged/neoforge/21.1.268/neoforge-21.1.268-installer.jar";
};

// No reply is registered for the jar, so the server answers 404 to every attempt.
TEST_F(NeoForgeStage, InstallerNotFetchedAfterFourAttempts) {
  Result<std::string> r = doInstall(in, InstallMode::TLauncher);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.text(), "Не скачался NeoForge: сервер ответил 404 Not Found");
  EXPECT_EQ(srv.count(jarPath), 4);
  // Four attempts have three pauses between them, each a second longer, and none follows the last
  // failure.
  EXPECT_EQ(noSleep.sleeps(),
            (std::vector<std::chrono::milliseconds>{
                std::chrono::seconds(2), std::chrono::seconds(3), std::chrono::seconds(4)}));
  std::string l = log();
  for (int n = 1; n <= 4; n++) {
    EXPECT_NE(
        l.find(fmt::format("попытка {} {}: сервер ответил 404 Not Found\n", n, srv.url(jarPath))),
        std::string::npos)
        << l;
  }
}

TEST_F(NeoForgeStage, OnlyTheLastFourThousandBytesOfItsOutputAreLogged) {
  srv.on(jarPath, Reply::ok("jar"));
  Result<std::string> r = doInstall(in, InstallMode::TLauncher);
  ASSERT_TRUE(r.err);
  // The error shown to the user ends with just the last line of the output; the longer tail goes
  // to the log.
  EXPECT_EQ(r.err.text(), "NeoForge не установился. Подробности в логе.\nline 0999");
  std::string l = log();
  EXPECT_NE(l.find("neoforge installer:\nline 0600\n"), std::string::npos) << l;
  EXPECT_NE(l.find("line 0999\n"), std::string::npos);
  EXPECT_EQ(l.find("line 0599"), std::string::npos);
}

// Where an open jar can't be replaced, a game running from the pack's folder
// stops the run before it writes anything, with what to do.
TEST(InstallPreconditions, RunningGameStopsTheRun) {
  TempDir dir;
  Installer in;
  ASSERT_FALSE(loadBuiltinPack(in));
  // Closed ports: a run that went on would reach nothing.
  in.tunables.adoptiumApi = "http://127.0.0.1:9";
  in.tunables.neoforgeMaven = "http://127.0.0.1:9";
  FakeHostOf<WindowsSystem> windows;
  windows.setEnv("BRISVALDINE_MC_DIR", dir / "mc");
  // JAVA_HOME and PATH are unset so that a Java on the machine running the test can't play a part.
  windows.setEnv("JAVA_HOME", std::nullopt);
  windows.setEnv("PATH", std::nullopt);
  windows.setKnownFolder(KnownFolder::LocalAppData, dir / "local");
  ASSERT_FALSE(makeDirs(dir / "mc/versions"));
  // The program itself lies outside the pack's folder; only --gameDir on its command line ties it
  // to the pack.
  windows.setProcesses(
      {{900, "C:\\jdk\\bin\\javaw.exe", "javaw --gameDir " + dir / "mc/brisvaldine"}});
  Result<std::string> r = doInstall(in, InstallMode::TLauncher);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.text(),
            "Закрой игру «Брисвальдина»: пока она запущена, её моды нельзя обновить. Потом "
            "запусти установку снова.");
  EXPECT_FALSE(exists(dir / "mc/brisvaldine"));
  // The test never creates this folder, so finding it would mean the run wrote there before
  // stopping. The empty call list likewise shows that no program was started.
  EXPECT_FALSE(exists(dir / "local"));
  EXPECT_TRUE(windows.calls().empty());
}

}  // namespace
