// Whole installs: the loopback build against a fake site.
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

// Whole runs of the loopback build against a fake site with three mods.
class InstallEndToEnd : public ::testing::Test, protected E2ESandbox {
 protected:
  void SetUp() override {
    site.mods = {{"alpha.jar", std::string(200000, 'a')},
                 {"beta mod's 1.0.jar", "beta"},
                 {"gamma.jar", std::string(70000, 'g')}};
    writeFakeSite(site);
    // A java on PATH that is too old, so the run must download its own.
    StandInJava old;
    old.version = "openjdk version \"17.0.15\"";
    must(writeStandInJava(dir / ("bin/" + javaFileName()), old));
  }

  std::string read(const std::string& path) { return readFile(path).value; }

  void expectModsInPlace() {
    for (const auto& m : site.mods) {
      EXPECT_EQ(read(packDir() + "/mods/" + m.file), m.content) << m.file;
    }
  }

  void expectTmpEmpty() {
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp")) << "temporary folder left behind";
  }
};

TEST_F(InstallEndToEnd, TLauncherFirstInstallThenRepairThenUpdate) {
  must(writeFile(gameDir + "/TlauncherProfiles.json", "{}"));
  // TLauncher's program where Windows has it: the closing line then needs no
  // word on starting it (other systems start it by name).
  must(writeFile(gameDir + "/TLauncher.exe", ""));

  ProgramRun r = run("tlauncher");
  ASSERT_EQ(r.status, 0) << r.out << r.err << log();
  EXPECT_NE(r.out.find("ГОТОВО: В TLauncher выбери версию «Brisvaldine» (в списке версий, внизу) и "
                       "нажми «Войти в игру». В настройках TLauncher дай игре "),
            std::string::npos)
      << r.out;
  expectModsInPlace();
  EXPECT_EQ(read(packDir() + "/mods/.brisvaldine"), "alpha.jar\nbeta mod's 1.0.jar\ngamma.jar\n");
  EXPECT_EQ(read(packDir() + "/mods/.brisvaldine-version"), "1.0.2");
  EXPECT_EQ(read(packDir() + "/options.txt"),
            "lang:ru_ru\nrenderDistance:10\nsimulationDistance:8\n");
  EXPECT_EQ(read(packDir() + "/config/pack.toml"), "answer = 42\n");
  EXPECT_TRUE(exists(packDir() + "/servers.dat"));
  EXPECT_TRUE(exists(gameDir + "/versions/Brisvaldine/Brisvaldine.json"));
  EXPECT_TRUE(exists(dir / ("data/brisvaldine-installer/jre/bin/" + javaFileName())));
  std::string l = log();
  EXPECT_NE(l.find("Брисвальдина 1.0.2, режим tlauncher, " + systemName() + "/"), std::string::npos)
      << l;
  EXPECT_NE(l.find("== Java: Скачиваю Java 21"), std::string::npos) << l;
  EXPECT_NE(l.find("neoforge installer:\n"), std::string::npos) << l;
  // The tracker's closing line is the last ("== Лаунчер: Готово" is a step's).
  EXPECT_TRUE(std::regex_match(lastLine(l), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Готово)")))
      << l;
  expectTmpEmpty();

  // A second run repairs: nothing is fetched but the manifest and the
  // settings archive (which differs from the built-in one).
  server.takePaths();
  r = run("tlauncher");
  ASSERT_EQ(r.status, 0) << r.out << log();
  std::vector<std::string> fetched = server.takePaths();
  EXPECT_NE(std::find(fetched.begin(), fetched.end(), "/pack/pack.json"), fetched.end())
      << "the manifest was not asked for again";
  for (const auto& path : fetched) {
    EXPECT_TRUE(path == "/pack/pack.json" || path.rfind("/pack/overrides-", 0) == 0) << path;
  }
  EXPECT_EQ(log().find("neoforge installer:"), std::string::npos) << "NeoForge installed again";
  expectModsInPlace();
  expectTmpEmpty();

  // An update: one mod changed, one dropped; the player's own jar stays.
  must(writeFile(packDir() + "/mods/players-own.jar", "mine"));
  site.mods = {{"alpha.jar", "alpha v2"}, {"gamma.jar", std::string(70000, 'g')}};
  site.version = "1.0.3";
  writeFakeSite(site);
  r = run("tlauncher");
  ASSERT_EQ(r.status, 0) << r.out << log();
  expectModsInPlace();
  EXPECT_FALSE(exists(packDir() + "/mods/beta mod's 1.0.jar"));
  EXPECT_EQ(read(packDir() + "/mods/players-own.jar"), "mine");
  EXPECT_EQ(read(packDir() + "/mods/.brisvaldine"), "alpha.jar\ngamma.jar\n");
  EXPECT_EQ(read(packDir() + "/mods/.brisvaldine-version"), "1.0.3");
  EXPECT_NE(r.err.find("на сайте версия 1.0.3 (вшита 1.0.2) — ставлю её"), std::string::npos)
      << r.err;
}

TEST_F(InstallEndToEnd, OfficialInstallAddsTheProfile) {
  must(writeFile(gameDir + "/launcher_profiles.json",
                 R"({"profiles":{"mine":{"name":"Мой"}},"settings":{},"version":3})"));
  ProgramRun r = run("official");
  ASSERT_EQ(r.status, 0) << r.out << r.err << log();
  EXPECT_NE(
      r.out.find("ГОТОВО: Открой Minecraft Launcher, выбери внизу «Брисвальдина 1.0.2» и нажми "
                 "«Играть». Сервер уже в списке «Сетевая игра»."),
      std::string::npos)
      << r.out;
  std::string profiles = read(gameDir + "/launcher_profiles.json");
  EXPECT_NE(profiles.find("\"mine\""), std::string::npos) << profiles;
  EXPECT_NE(profiles.find("\"lastVersionId\": \"Brisvaldine\""), std::string::npos) << profiles;
  EXPECT_TRUE(exists(gameDir + "/launcher_profiles.json.bak"));
  expectTmpEmpty();
}

// A first install that stops in the mods stage has put some jars in place but
// no mod list yet; when the next version of the pack drops those mods, the
// next run still retires them, and what an interrupted download left
// (".part") goes too. The player's own jar stays.
TEST_F(InstallEndToEnd, JarsOfAnUnfinishedRunAreRetiredLater) {
  must(makeDirs(dir / "tmp"));
  must(makeDirs(gameDir + "/versions"));
  std::filesystem::remove(site.root + "/mods/gamma.jar");
  ProgramRun r = run("tlauncher");
  ASSERT_EQ(r.status, 1) << r.out;
  std::string mods = packDir() + "/mods/";
  ASSERT_EQ(read(mods + "alpha.jar"), site.mods[0].content);
  EXPECT_FALSE(exists(mods + ".brisvaldine")) << "a mod list without a complete install";
  ASSERT_FALSE(writeFile(mods + "beta mod's 1.0.jar.part", "half of beta"));  // as a kill leaves it
  ASSERT_FALSE(writeFile(mods + "players-own.jar", "mine"));

  site.mods = {{"delta.jar", "delta"}};
  site.version = "1.0.3";
  writeFakeSite(site);
  r = run("tlauncher");
  ASSERT_EQ(r.status, 0) << r.out << log();
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(mods))
    left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{".brisvaldine", ".brisvaldine-pending",
                                         ".brisvaldine-version", "delta.jar", "players-own.jar"}));
  EXPECT_EQ(read(mods + ".brisvaldine-pending"), sha1Hex("delta") + " delta.jar\n");
  EXPECT_EQ(read(mods + "players-own.jar"), "mine");
}

// A jar of the player's own under a name the manifest lists is not the
// installer's until a download of ours has replaced it, and a jar of ours the
// player has since replaced is the player's again: when a later manifest drops
// those names, both stay. A jar an unfinished run did put there still goes.
TEST_F(InstallEndToEnd, OnlyJarsTheInstallerPutThereAreRetired) {
  must(makeDirs(gameDir + "/versions"));
  std::string mods = packDir() + "/mods/";
  must(makeDirs(mods));
  must(writeFile(mods + "shared.jar", "player's own"));
  site.mods = {
      {"a.jar", "the pack's a"}, {"c.jar", "the pack's c"}, {"shared.jar", "the pack's shared"}};
  writeFakeSite(site);
  std::filesystem::remove(site.root + "/mods/shared.jar");
  ProgramRun r = run("tlauncher");
  ASSERT_EQ(r.status, 1) << r.out;
  ASSERT_EQ(read(mods + "a.jar"), "the pack's a");
  must(writeFile(mods + "a.jar", "the player's a"));

  site.mods = {{"b.jar", "the pack's b"}};
  site.version = "1.0.3";
  writeFakeSite(site);
  r = run("tlauncher");
  ASSERT_EQ(r.status, 0) << r.out << log();
  EXPECT_EQ(read(mods + "shared.jar"), "player's own");
  EXPECT_EQ(read(mods + "a.jar"), "the player's a");
  EXPECT_FALSE(exists(mods + "c.jar"));
  EXPECT_EQ(read(mods + "b.jar"), "the pack's b");
}

// A jar the player put under a name the mod list of the last complete install
// names is the player's, whatever came before, and stays when the manifest
// drops the name: put back after a run that retired ours and then failed
// (the list no longer names it), put back after a run that set out to fetch
// ours again and did not complete, or put in place of ours with no run in
// between (neither holds the bytes we wrote).
class PlayersJarUnderAListedName : public InstallEndToEnd,
                                   public ::testing::WithParamInterface<const char*> {};

TEST_P(PlayersJarUnderAListedName, Stays) {
  const std::string how = GetParam();
  must(makeDirs(gameDir + "/versions"));
  ASSERT_EQ(run("tlauncher").status, 0) << log();
  const std::string mods = packDir() + "/mods/", beta = mods + "beta mod's 1.0.jar";
  auto next = site.mods;
  next.erase(next.begin() + 1);
  if (how == "after_a_failed_run_retired_ours") {
    // The run retires beta, then fails on a mod the site does not have.
    next.push_back({"delta.jar", "delta"});
    site.mods = next;
    site.version = "1.0.3";
    writeFakeSite(site);
    std::filesystem::remove(site.root + "/mods/delta.jar");
    ASSERT_EQ(run("tlauncher").status, 1) << log();
    ASSERT_FALSE(exists(beta));
  } else if (how == "after_an_unfinished_fetch") {
    std::filesystem::remove(beta);
    std::filesystem::remove(site.root + "/mods/beta mod's 1.0.jar");
    ASSERT_EQ(run("tlauncher").status, 1) << log();
  }
  must(writeFile(beta, "the player's beta"));

  site.mods = next;
  site.version = "1.0.3";
  writeFakeSite(site);
  ProgramRun r = run("tlauncher");
  ASSERT_EQ(r.status, 0) << r.out << log();
  EXPECT_EQ(read(beta), "the player's beta");
  std::string list;
  for (const char* name : {"alpha.jar", "delta.jar", "gamma.jar"}) {
    for (const auto& m : next) list += m.file == name ? m.file + "\n" : "";
  }
  EXPECT_EQ(read(mods + ".brisvaldine"), list);
}

INSTANTIATE_TEST_SUITE_P(InstallEndToEnd, PlayersJarUnderAListedName,
                         ::testing::Values("after_a_failed_run_retired_ours",
                                           "after_an_unfinished_fetch", "in_place_of_ours"));

// NeoForge's version file that its stopped installer left half written is
// not an install: the next run installs NeoForge again and succeeds.
TEST_F(InstallEndToEnd, ATornNeoForgeVersionFileIsInstalledAgain) {
  must(makeDirs(gameDir + "/versions"));
  ASSERT_EQ(run("tlauncher").status, 0) << log();
  std::string id = "neoforge-" + site.neoforge;
  std::string versionFile = gameDir + "/versions/" + id + "/" + id + ".json";
  std::string whole = read(versionFile);
  ASSERT_FALSE(whole.empty());
  must(writeFile(versionFile, whole.substr(0, whole.size() / 2)));
  ProgramRun r = run("tlauncher");
  ASSERT_EQ(r.status, 0) << r.out << log();
  EXPECT_NE(log().find("neoforge installer:"), std::string::npos) << log();
  EXPECT_EQ(read(versionFile), whole);
}

// The pending list is bookkeeping: a run whose mods are all in place does not
// need it, and one that fetches mods carries on when it can't be written (a
// folder in the way of its temporary file), as with the mod list.
TEST_F(InstallEndToEnd, AnUnwritablePendingListFailsNoRun) {
  must(makeDirs(gameDir + "/versions"));
  ASSERT_EQ(run("tlauncher").status, 0) << log();
  std::string mods = packDir() + "/mods/";
  must(makeDirs(mods + ".brisvaldine-pending.tmp"));
  ProgramRun r = run("tlauncher");
  EXPECT_EQ(r.status, 0) << r.out << log();

  site.mods[0].content = "alpha v2";
  site.version = "1.0.3";
  writeFakeSite(site);
  r = run("tlauncher");
  EXPECT_EQ(r.status, 0) << r.out << log();
  EXPECT_EQ(read(mods + "alpha.jar"), "alpha v2");
  EXPECT_EQ(read(mods + ".brisvaldine-version"), "1.0.3");
  EXPECT_NE(log().find(".brisvaldine-pending.tmp: " + folderInTheWayWords()), std::string::npos)
      << log();
}

// When the mod list can't be written after the mods are in place, the pending
// list still names the jars the unfinished runs put there, so a later manifest
// that drops one of them retires it.
TEST_F(InstallEndToEnd, ThePendingListOutlivesAFailedModListWrite) {
  must(makeDirs(gameDir + "/versions"));
  std::string mods = packDir() + "/mods/";
  std::filesystem::remove(site.root + "/mods/gamma.jar");
  ASSERT_EQ(run("tlauncher").status, 1);
  writeFakeSite(site);
  must(makeDirs(mods + ".brisvaldine.tmp"));
  ProgramRun r = run("tlauncher");
  ASSERT_EQ(r.status, 0) << r.out << log();
  ASSERT_FALSE(exists(mods + ".brisvaldine"));
  EXPECT_TRUE(exists(mods + ".brisvaldine-pending"));

  std::filesystem::remove(mods + ".brisvaldine.tmp");
  site.mods = {site.mods[0], site.mods[2]};
  site.version = "1.0.3";
  writeFakeSite(site);
  r = run("tlauncher");
  ASSERT_EQ(r.status, 0) << r.out << log();
  EXPECT_FALSE(exists(mods + "beta mod's 1.0.jar"));
  EXPECT_EQ(read(mods + ".brisvaldine-pending"), sha1Hex(site.mods[0].content) + " alpha.jar\n" +
                                                     sha1Hex(site.mods[1].content) +
                                                     " gamma.jar\n");
  EXPECT_EQ(read(mods + ".brisvaldine"), "alpha.jar\ngamma.jar\n");
}

// The files a run rewrites keep what the player made of them: a link stays
// the link, the file it leads to gets the new bytes and keeps its permission
// bits; a ".bak" goes beside the name the run writes to.
TEST_F(InstallEndToEnd, RewrittenFilesKeepTheirLinksAndModes) {
  SKIP_WITHOUT_POSIX("symbolic links a user may make, nor permission bits");
  must(makeDirs(gameDir + "/versions"));
  ASSERT_EQ(run("tlauncher").status, 0) << log();
  const std::string files[] = {"brisvaldine/config/pack.toml",
                               "brisvaldine/servers.dat",
                               "brisvaldine/options.txt",
                               "brisvaldine/mods/.brisvaldine",
                               "brisvaldine/mods/.brisvaldine-version",
                               "versions/Brisvaldine/Brisvaldine.json"};
  must(writeFile(packDir() + "/config/pack.toml", "the player's change"));
  must(writeServers(packDir() + "/servers.dat", "Мой", "my.example"));
  std::string oldServers = read(packDir() + "/servers.dat");
  std::map<std::string, std::string> before;
  std::string shared = dir / "shared";
  must(makeDirs(shared));
  for (const std::string& f : files) {
    std::string path = gameDir + "/" + f;
    std::string real = shared + "/" + std::filesystem::path(f).filename().string();
    before[f] = read(path);
    std::filesystem::rename(path, real);
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    std::filesystem::create_symlink(real, path);
  }
  ProgramRun r = run("tlauncher");
  ASSERT_EQ(r.status, 0) << r.out << log();
  std::set<std::string> inShared;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    std::string path = gameDir + "/" + f;
    std::string real = shared + "/" + std::filesystem::path(f).filename().string();
    inShared.insert(std::filesystem::path(real).filename().string());
    std::error_code ec;
    EXPECT_EQ(std::filesystem::read_symlink(path, ec), real);
    EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms(0600));
    if (f.find("pack.toml") == std::string::npos && f.find("servers.dat") == std::string::npos) {
      EXPECT_EQ(read(real), before[f]);
    }
  }
  EXPECT_EQ(read(packDir() + "/config/pack.toml"), "answer = 42\n");
  EXPECT_NE(read(packDir() + "/servers.dat").find("play.example"), std::string::npos);
  EXPECT_NE(read(packDir() + "/servers.dat").find("my.example"), std::string::npos);
  EXPECT_EQ(read(packDir() + "/servers.dat.bak"), oldServers);
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(shared))
    left.insert(e.path().filename().string());
  EXPECT_EQ(left, inShared) << "a temporary file or a backup beside the link's target";
}

TEST_F(InstallEndToEnd, NeoForgeInstallerThatLeavesNothing) {
  must(makeDirs(gameDir + "/versions"));
  // A java that is new enough but whose "installer" only talks.
  StandInJava talker;
  talker.version = "openjdk version \"21.0.5\"";
  talker.output = dir / "talk";
  must(writeFile(talker.output, "working\nlast words\n"));
  must(writeStandInJava(dir / ("bin/" + javaFileName()), talker));
  ProgramRun r = run("tlauncher");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(
                consoleLines("ОШИБКА: NeoForge не установился. Подробности в логе.\nlast words\n")),
            std::string::npos)
      << r.out;
  expectTmpEmpty();
}

TEST_F(InstallEndToEnd, PreconditionsRefuseBeforeWritingAnything) {
  ProgramRun r = run("tlauncher");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ОШИБКА: Не нашёл TLauncher. Установи его и один раз запусти любую версию, "
                       "потом запусти установщик снова."),
            std::string::npos)
      << r.out;
  r = run("official");
  EXPECT_NE(r.out.find("ОШИБКА: Не нашёл официальный Minecraft Launcher."), std::string::npos)
      << r.out;
  EXPECT_TRUE(std::filesystem::is_empty(gameDir));
  expectTmpEmpty();
}

TEST_F(InstallEndToEnd, SiteAskingForANewerInstallerStopsEveryRun) {
  must(makeDirs(gameDir + "/versions"));
  site.installer = 3;
  writeFakeSite(site);
  ProgramRun r = run("tlauncher");
  EXPECT_EQ(r.status, 1);
  // The built-in manifest stays in force, so its site is the one named.
  EXPECT_EQ(r.out, consoleLines("ОШИБКА: Вышел новый установщик. Скачай его на "
                                "https://brisvaldine.example и запусти.\n"));
  EXPECT_TRUE(std::filesystem::is_empty(gameDir + "/versions"));
}

}  // namespace
