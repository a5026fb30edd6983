/*
 * Checks the state report that currentState builds from an Installer and the host: its exact JSON
 * text, the game folder, the mod size total and the running flag. Most tests first build a
 * Machine, which sets up a FakeHost and temporary environment values, then a PackInForce whose
 * Installer they pass on. Machine starts with BRISVALDINE_MC_DIR unset, so a test that wants its
 * own game folder sets the variable after it. The last test, built on Linux alone, uses no fake
 * host and compares with the real machine.
 */
#include "state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>

#include "fsutil.h"
#include "host.h"
#include "installer.h"
#include "testsupport_host.h"
#include "testsupport_paths.h"

namespace {

Pack testPack() {
  Pack p;
  p.Installer = 2;
  p.VersionName = "1.0.2";
  p.Site = "https://brisvaldine.example";
  p.UpdateURL = "https://brisvaldine.example/pack.json";
  p.OverridesURL = "https://brisvaldine.example/overrides.zip";
  p.OverridesSHA256 = "ab";
  p.Name = "Брисвальдина";
  p.ID = "brisvaldine";
  p.Version = "1.0.2";
  p.MC = "1.21.1";
  p.NeoForge = "21.1.268";
  p.Server = "play.example:25565";
  // The two sizes add up to 1048576 bytes, exactly 1 MiB, though neither file reaches that alone.
  // JsonBytes expects sizeMB 1, so rounding down per file, which gives 0, would fail.
  p.Mods = {{"a.jar", "https://x/a.jar", "00", 1048575}, {"b.jar", "https://x/b.jar", "11", 1}};
  return p;
}

// An installer with this pack and flag in force.
struct PackInForce {
  Installer in;
  PackInForce(Pack p, bool flag) {
    in.pack = std::move(p);
    in.needNewInstaller = flag;
  }
};

// A machine with 16 GiB whose process list shows the official launcher, on
// any host.
struct Machine {
  // tmp stays the first member: those below build their paths from it, and members are destroyed
  // in reverse order, so the folder outlives them.
  TempDir tmp;
  FakeHost fake{tmp / "root"};
  ScopedEnv home{"HOME", tmp / "home"};
  ScopedEnv mc{"BRISVALDINE_MC_DIR", std::nullopt};
  ScopedEnv path{"PATH", tmp / "bin"};
  Machine() {
    // The same 16 GiB in each source's own unit: 17179869184 bytes here, 16777216 kB in meminfo.
    fake.reply("sysctl", "17179869184\n");
    touch(tmp / "root/proc/meminfo", "MemTotal:       16777216 kB\n");
    fake.setPhysicalMemory(int64_t(16) << 30);
    fake.setProcesses(
        {{812, "C:/Program Files (x86)/Minecraft Launcher/MinecraftLauncher.exe", ""}});
    fake.reply("ps",
               "/Applications/Minecraft.app/Contents/MacOS/launcher\n/opt/minecraft-launcher/"
               "minecraft-launcher\n");
  }
};

TEST(StateReport, JsonBytes) {
  Machine m;
  PackInForce pack(testPack(), true);
  std::string game = m.tmp / "mc";
  ScopedEnv mc("BRISVALDINE_MC_DIR", game);
  touch(game + "/launcher_profiles_microsoft_store.json", "{}");
  // The line break and spaces after the version must not reach the report, which expects "1.0.1".
  touch(game + "/brisvaldine/mods/.brisvaldine-version", "1.0.1\n  ");
  ASSERT_FALSE(pack.in.progress.running());

  // mods is null inside pack although the pack has two; their count and size stand outside it.
  // launcherRunning is false despite Machine's process list, while DefaultGameDirectory expects
  // true with BRISVALDINE_MC_DIR unset.
  std::string want =
      std::string(
          R"({"pack":{"installer":2,"versionName":"1.0.2","site":"https://brisvaldine.example",)") +
      R"("updateURL":"https://brisvaldine.example/pack.json",)" +
      R"("overridesURL":"https://brisvaldine.example/overrides.zip","overridesSHA256":"ab",)" +
      R"("name":"Брисвальдина","id":"brisvaldine","version":"1.0.2","mc":"1.21.1",)" +
      R"("neoforge":"21.1.268","server":"play.example:25565","mods":null},)" +
      R"("mods":2,"sizeMB":1,"os":")" + host().names().stateOS + R"(",)" +
      R"("official":{"found":true,"path":")" + game + R"("},)" +
      R"("tlauncher":{"found":false,"path":""},"launcherRunning":false,"installed":"1.0.1",)" +
      R"("memory":16,"running":false,"needNewInstaller":true,)" +
      R"("site":"https://brisvaldine.example"})";
  EXPECT_EQ(writeJson(stateToJson(currentState(pack.in))), want);
}

TEST(StateReport, DefaultGameDirectory) {
  Machine m;
  PackInForce pack(testPack(), false);
  std::string game = host().gameDir();
  // A prefix test: the folder must lie below tmp before touch writes there, or the test would
  // write into a real home.
  ASSERT_EQ(game.rfind(m.tmp.path(), 0), 0u);
  touch(game + "/TlauncherProfiles.json", "{}");
  State s = currentState(pack.in);
  EXPECT_FALSE(s.Official.Found);
  EXPECT_EQ(s.Official.Path, "");
  EXPECT_TRUE(s.TLauncher.Found);
  EXPECT_EQ(s.TLauncher.Path, game);
  EXPECT_TRUE(s.LauncherRunning);
  EXPECT_EQ(s.Installed, "");
  EXPECT_EQ(s.Pack.Name, "Брисвальдина");
  EXPECT_TRUE(s.Pack.Mods.empty());
}

// Sizes are summed before the division: 1048575 + 1 + 3 * 1048576 is exactly 4 MiB. In the last
// case the sum would pass the int64_t maximum and must stop there, not wrap.
TEST(StateReport, ModSizes) {
  struct Case {
    std::vector<int64_t> sizes;
    int64_t sizeMB;
  } cases[] = {
      {{}, 0},
      {{1048575}, 0},
      {{1048576}, 1},
      {{1048575, 1, 3 * 1048576}, 4},
      {{std::numeric_limits<int64_t>::max(), 1}, std::numeric_limits<int64_t>::max() >> 20},
  };
  Machine m;
  ScopedEnv mc("BRISVALDINE_MC_DIR", m.tmp / "mc");
  for (const auto& c : cases) {
    Pack p = testPack();
    p.Mods.clear();
    for (int64_t size : c.sizes) p.Mods.push_back({"m.jar", "https://x/m.jar", "00", size});
    PackInForce pack(p, false);
    State s = currentState(pack.in);
    EXPECT_EQ(s.Mods, int64_t(c.sizes.size()));
    EXPECT_EQ(s.SizeMB, c.sizeMB);
    EXPECT_EQ(stateToJson(s)["pack"]["mods"], nullptr);
  }
}

TEST(StateReport, RunningDuringARun) {
  Machine m;
  ScopedEnv mc("BRISVALDINE_MC_DIR", m.tmp / "mc");
  PackInForce pack(testPack(), false);
  ASSERT_TRUE(pack.in.progress.start("official"));
  EXPECT_TRUE(currentState(pack.in).Running);
  pack.in.progress.finish(Error(), "Готово");
  EXPECT_FALSE(currentState(pack.in).Running);
}

#if defined(__linux__)
TEST(StateReport, ThisMachine) {
  TempDir tmp;
  ScopedEnv mc("BRISVALDINE_MC_DIR", tmp.path());
  Installer in;
  State s = currentState(in);
  EXPECT_EQ(s.OS, "linux");
  // The cast comes first so that the product is computed in 64 bits even where long has 32.
  EXPECT_EQ(s.Memory, roundGiB(int64_t(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE)));
  EXPECT_FALSE(s.LauncherRunning);
}
#endif

}  // namespace
