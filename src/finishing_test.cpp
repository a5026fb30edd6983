/*
 * Runs finishInstall on fake machines and temporary folders, then checks the closing message, the
 * progress snapshot and the files left behind. The fixture prepares an InstallRun over the
 * built-in pack, with the log going to a temporary file. The code under test takes its machine
 * from host(), not from an argument, so each test constructs its fake first, then sets the mode
 * and fills the game folder before the call.
 */
#include "finishing.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "fsutil.h"
#include "installer.h"
#include "log.h"
#include "mode.h"
#include "testsupport_host.h"
#include "testsupport_paths.h"

namespace {

// A machine whose official launcher runs for the first `runningLooks` looks,
// and whose memory is `memoryGB`.
class LauncherHost : public FakeHost {
 public:
  LauncherHost(const std::string& root, int runningLooks, int memoryGB, const Progress& progress)
      : FakeHost(root), progress_(progress), runningLooks_(runningLooks) {
    must(makeDirs(root + "/proc"));
    // Shifting by 20 turns gigabytes into the kB of meminfo: 16 gives 16777216. The same amount is
    // set in bytes below, so the memory figure agrees whichever source is read. Both widen to 64
    // bits first, as 16 shifted by 30 doesn't fit an int.
    must(writeFile(
        root + "/proc/meminfo",
        "MemTotal:       " + std::to_string(int64_t(memoryGB) << 20) + " kB\nMemFree: 1 kB\n"));
    setPhysicalMemory(int64_t(memoryGB) << 30);
  }
  ProcessResult run(const std::string& dir, const std::string& program,
                    const std::vector<std::string>& args, Capture capture) override {
    if (program != "ps") return FakeHost::run(dir, program, args, capture);
    // Counted before the comparison: with runningLooks_ at 2, looks 1 and 2 list the launcher and
    // look 3 doesn't.
    looks++;
    ProcessResult r;
    r.exitStatus = 0;
    r.output = "/bin/bash\n";
    if (looks <= runningLooks_) r.output += "  /opt/minecraft-launcher/minecraft-launcher --flag\n";
    return r;
  }
  // The same launcher as Windows lists it.
  Result<std::vector<RunningProcess>> processes() override {
    // Shares the counter with run, so the expected number of looks is the same for either way of
    // listing processes.
    looks++;
    std::vector<RunningProcess> list = {{4, "C:/Windows/System32/smss.exe", ""}};
    if (looks <= runningLooks_) {
      list.push_back({812, "C:/Program Files (x86)/Minecraft Launcher/MinecraftLauncher.exe", ""});
    }
    return {std::move(list), Error()};
  }
  void sleep(std::chrono::milliseconds d) override {
    FakeHost::sleep(d);
    // Taken during the sleep, because the waiting text is cleared once the loop ends and a later
    // snapshot couldn't show it.
    waitingSeen.push_back(progress_.snapshot().Waiting);
  }

  int looks = 0;
  std::vector<std::string> waitingSeen;

 private:
  // A reference, so the Installer that owns the progress must outlive this host.
  const Progress& progress_;
  int runningLooks_;
};

class Finishing : public ::testing::Test {
 protected:
  void SetUp() override {
    // An Error converts to true on failure, so false here means the pack was loaded.
    ASSERT_FALSE(loadBuiltinPack(in));
    run.gameDir = dir / "mc";
    run.packDir = dir / "mc/brisvaldine";
    run.tmpDir = dir / "tmp";
    must(makeDirs(run.packDir));
    must(makeDirs(run.tmpDir));
    logFile = tmpfile();
    logToFile(logFile);
    // The branch in finishInstall depends on run.mode alone, so the TLauncher tests change that
    // and leave this start as it is.
    in.progress.start("official");
  }
  void TearDown() override {
    in.progress.finish(Error(), "");
    // Logging lets go of the file before it is closed; otherwise a later line would go to a closed
    // stream.
    logDiscard();
    fclose(logFile);
  }
  std::string logText() { return readBack(logFile); }
  std::string profilesPath(const char* name = "launcher_profiles.json") {
    return run.gameDir + "/" + name;
  }

  TempDir dir;
  Installer in;
  // Declared after in because it refers to it: members are built in this order and destroyed in
  // reverse.
  InstallRun run{in, InstallMode::Official};
  FILE* logFile = nullptr;
  ScopedEnv noGameDirOverride{"BRISVALDINE_MC_DIR", std::nullopt};
};

TEST_F(Finishing, WaitsForTheOfficialLauncherThenAddsTheProfile) {
  LauncherHost machine(dir / "root", 2, 16, in.progress);
  in.tunables.launcherPollInterval = std::chrono::milliseconds(250);
  // The profile is added only to files that already exist, so an empty but valid one is put in
  // place.
  must(writeFile(profilesPath(), R"({"profiles":{},"settings":{},"version":3})"));
  Result<std::string> r = finishInstall(run);
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value,
            "Открой Minecraft Launcher, выбери внизу «Брисвальдина 1.0.2» и нажми «Играть». Сервер "
            "уже в списке «Сетевая игра».");
  // Two looks find the launcher running and each is followed by a sleep; the third finds it gone
  // and ends the loop.
  EXPECT_EQ(machine.looks, 3);
  ASSERT_EQ(machine.sleeps().size(), 2u);
  EXPECT_EQ(machine.sleeps()[0], std::chrono::milliseconds(250));
  for (const auto& w : machine.waitingSeen) {
    EXPECT_EQ(w, "Закрой Minecraft Launcher: пока он открыт, он перезапишет список профилей.");
  }
  Snapshot s = in.progress.snapshot();
  EXPECT_EQ(s.Waiting, "");
  EXPECT_EQ(s.Memory, 6);
  // 16 GB is at least 15, so the figure is 6, and it must reach the profile's Java arguments too.
  EXPECT_NE(readFile(profilesPath()).value.find("-Xmx6G"), std::string::npos);
  // The settings, the server list and the default options are in place.
  EXPECT_TRUE(exists(run.packDir + "/config/simplebackups-common.toml"));
  EXPECT_TRUE(exists(run.packDir + "/servers.dat"));
  EXPECT_EQ(readFile(run.packDir + "/options.txt").value,
            "lang:ru_ru\nrenderDistance:10\nsimulationDistance:8\n");
}

TEST_F(Finishing, TLauncherNamesTheMemoryFigureAndNeverLooksForTheLauncher) {
  // 6 GB is below the lowest threshold of 7, which gives 3. The launcher would count as running
  // for five looks, so a wrong turn into the official branch would show in looks.
  LauncherHost machine(dir / "root", 5, 6, in.progress);
  run.mode = InstallMode::TLauncher;
  // TLauncher's program where every system's rules find it (Windows looks in
  // the game folder), so the message is the same everywhere.
  machine.setEnv("BRISVALDINE_MC_DIR", run.gameDir);
  must(writeFile(run.gameDir + "/TLauncher.exe", "MZ"));
  must(writeFile(run.packDir + "/options.txt", ""));  // the player's own, even empty, is kept
  Result<std::string> r = finishInstall(run);
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(
      r.value,
      "В TLauncher выбери версию «Brisvaldine» (в списке версий, внизу) и нажми «Войти в игру». "
      "В настройках TLauncher дай игре 3 ГБ памяти. Твои другие версии и моды не тронуты.");
  EXPECT_EQ(machine.looks, 0);
  EXPECT_EQ(in.progress.snapshot().Memory, 3);
  EXPECT_EQ(readFile(run.packDir + "/options.txt").value, "");
  EXPECT_FALSE(exists(profilesPath()));
}

TEST_F(Finishing, ServerListFailureIsOnlyLogged) {
  LauncherHost machine(dir / "root", 0, 8, in.progress);
  run.mode = InstallMode::TLauncher;
  // Makes addServer fail, which the settings step logs before going on.
  must(writeFile(run.packDir + "/servers.dat", "this is not NBT at all"));
  Result<std::string> r = finishInstall(run);
  ASSERT_FALSE(r.err) << r.err.text();
  // The first "servers.dat: " comes from the log line's format, the rest from the error's own
  // text.
  EXPECT_NE(logText().find("servers.dat: servers.dat не NBT"), std::string::npos) << logText();
  EXPECT_EQ(readFile(run.packDir + "/servers.dat").value, "this is not NBT at all");
}

TEST_F(Finishing, ProfileFailuresStopAtTheFirstFile) {
  LauncherHost machine(dir / "root", 0, 8, in.progress);
  std::string mine = R"({"profiles":{"mine":{}}})";
  must(writeFile(profilesPath(), mine));
  must(makeDirs(profilesPath() + ".tmp"));  // the edit can't be written
  std::string store = R"({"profiles":{},"version":3})";
  must(writeFile(profilesPath("launcher_profiles_microsoft_store.json"), store));
  Result<std::string> r = finishInstall(run);
  ASSERT_TRUE(r.err);
  // rfind from position 0 matches only a prefix; the lower error's text after it is left open.
  EXPECT_EQ(r.err.text().rfind("Не удалось добавить профиль в launcher_profiles.json: ", 0), 0u)
      << r.err.text();
  // The loop returns at the first error, so the second file is never reached.
  EXPECT_EQ(readFile(profilesPath("launcher_profiles_microsoft_store.json")).value, store);
  EXPECT_EQ(readFile(profilesPath()).value, mine);

  // With both files gone each name is skipped, the count of updated files stays 0, and the run
  // ends with the advice to start the launcher once.
  removeAll(profilesPath());
  removeAll(profilesPath("launcher_profiles_microsoft_store.json"));
  r = finishInstall(run);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(
      r.err.text(),
      "Не нашёл файл профилей Minecraft Launcher. Запусти лаунчер один раз и повтори установку.");
}

// Where the installer can't find TLauncher's program to start it (Windows:
// TLauncher.exe in the game folder), the closing message tells the player to
// start it.
TEST_F(Finishing, TLauncherStartedAsUsualWhereItsProgramIsNotFound) {
  FakeHostOf<WindowsSystem> windows(dir / "root");
  windows.setEnv("BRISVALDINE_MC_DIR", run.gameDir);
  windows.setPhysicalMemory(int64_t(16) << 30);
  run.mode = InstallMode::TLauncher;
  const std::string rest =
      "В TLauncher выбери версию «Brisvaldine» (в списке версий, внизу) и нажми «Войти в игру». "
      "В настройках TLauncher дай игре 6 ГБ памяти. Твои другие версии и моды не тронуты.";
  Result<std::string> r = finishInstall(run);
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value, "Запусти TLauncher, как обычно. " + rest);

  must(writeFile(run.gameDir + "/TLauncher.exe", "MZ"));
  // Same host and folders as before; only TLauncher.exe is new, so the opening sentence must
  // vanish and the rest stay the same.
  r = finishInstall(run);
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value, rest);
  EXPECT_TRUE(windows.calls().empty()) << "nothing is started by the run itself";
}

}  // namespace
