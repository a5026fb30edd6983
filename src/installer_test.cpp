#include "installer.h"

#include <gtest/gtest.h>

#include "assets.h"
#include "digest.h"

namespace {

TEST(BuiltinPack, LoadsWithItsArchiveAndIcon) {
  Installer in;
  ASSERT_FALSE(loadBuiltinPack(in));
  EXPECT_EQ(in.pack.Installer, 2);
  EXPECT_EQ(in.pack.Name, "Брисвальдина");
  EXPECT_EQ(in.pack.ID, "brisvaldine");
  EXPECT_EQ(in.pack.Version, "1.0.2");
  EXPECT_EQ(in.pack.versionID(), "neoforge-21.1.268");
  ASSERT_EQ(in.pack.Mods.size(), 59u);
  int64_t total = 0;
  for (const auto& m : in.pack.Mods) {
    total += m.Size;
    EXPECT_EQ(m.SHA1.size(), 40u) << m.File;
  }
  EXPECT_EQ(total >> 20, 285);
  EXPECT_EQ(in.pack.Mods.front().File, "AdvancementPlaques-1.21.1-neoforge-1.6.8.jar");

  // The manifest's sum and address are written from the archive by the pack
  // script; they must never drift apart.
  std::string sum = sha256Hex(in.settingsArchive);
  EXPECT_EQ(in.pack.OverridesSHA256, sum);
  EXPECT_EQ(in.pack.OverridesURL, in.pack.Site + "/pack/overrides-" + sum.substr(0, 12) + ".zip");
  EXPECT_EQ(in.icon.substr(0, 8), "\x89PNG\r\n\x1a\n");
  bool found = false;
  builtinFile("ui/index.html", &found);
  EXPECT_TRUE(found);
  builtinFile("ui/missing.html", &found);
  EXPECT_FALSE(found);
}

// Every request of a run names the pack in force and its version.
TEST(Installer, RunCarriesThePacksUserAgentAndTheIdleLimit) {
  Installer in;
  in.pack.ID = "brisvaldine";
  in.pack.Version = "1.0.2";
  in.tunables.idleLimit = std::chrono::milliseconds(1500);
  InstallRun run(in, InstallMode::TLauncher);
  EXPECT_EQ(run.agent().userAgent, "brisvaldine-installer/1.0.2");
  EXPECT_EQ(run.agent().idleLimit, std::chrono::milliseconds(1500));
  EXPECT_EQ(run.mode, InstallMode::TLauncher);
  in.pack.Version = "1.0.3";  // the run reads the installer's pack, never a copy
  EXPECT_EQ(run.agent().userAgent, "brisvaldine-installer/1.0.3");
}

}  // namespace
