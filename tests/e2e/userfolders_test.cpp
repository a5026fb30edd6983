// The player's folders where the system puts them, under names that are not
// ASCII: the whole install as a player runs it, through the loopback build.
#include <gtest/gtest.h>

#include "fsutil.h"
#include "testsupport_java.h"
#include "testsupport_sandbox.h"

namespace {

// The game folder where Windows keeps it for a user named in Cyrillic
// (C:\Users\Игорь\AppData\Roaming\.minecraft), made in the scratch folder; a
// java of the right version on the search path, so nothing but the site's
// files is fetched.
TEST(UserFolders, GameFolderUnderACyrillicUserName) {
  E2ESandbox box;
  box.site.mods = {{"alpha.jar", std::string(200000, 'a')}, {"beta mod's 1.0.jar", "beta"}};
  writeFakeSite(box.site);
  std::string gameDir = box.dir / "Users/Игорь/AppData/Roaming/.minecraft";
  must(makeDirs(gameDir));
  must(writeFile(gameDir + "/TlauncherProfiles.json", "{}"));
  box.env["BRISVALDINE_MC_DIR"] = gameDir;
  StandInJava java;
  java.neoforge = box.site.neoforge;
  must(writeStandInJava(box.dir / ("bin/" + javaFileName()), java));

  ProgramRun r = box.run("tlauncher");

  ASSERT_EQ(r.status, 0) << r.out << r.err << box.log();
  // Where TLauncher's program is not in the game folder, the closing line
  // first asks the player to start it.
  EXPECT_NE(r.out.find("ГОТОВО: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("В TLauncher выбери версию «Brisvaldine»"), std::string::npos) << r.out;
  for (const auto& m : box.site.mods) {
    EXPECT_EQ(readFile(gameDir + "/brisvaldine/mods/" + m.file).value, m.content) << m.file;
  }
  EXPECT_EQ(readFile(gameDir + "/brisvaldine/mods/.brisvaldine").value,
            "alpha.jar\nbeta mod's 1.0.jar\n");
  EXPECT_EQ(readFile(gameDir + "/brisvaldine/config/pack.toml").value, "answer = 42\n");
  EXPECT_TRUE(exists(gameDir + "/versions/Brisvaldine/Brisvaldine.json"));
  EXPECT_TRUE(exists(gameDir + "/versions/neoforge-" + box.site.neoforge));
  EXPECT_FALSE(exists(box.dir / "mc/brisvaldine")) << "the pack went to the sandbox's own folder";
}

}  // namespace
