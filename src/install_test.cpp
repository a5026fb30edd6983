#include "install.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "finishing.h"
#include "fsutil.h"
#include "testsupport_fakesite.h"
#include "testsupport_httpserver.h"
#include "testsupport_paths.h"

namespace {

TEST(InstallText, LastLineAndTail) {
  const std::pair<std::string, std::string> lines[] = {
      {"", ""},
      {"one", "one"},
      {"a\nb\n", "b"},
      {"  a\n  last words  \n\n  ", "last words"},
      {"x\r\ny\r\n", "y"},
  };
  for (const auto& [in, want] : lines) EXPECT_EQ(lastLine(in), want) << in;
  EXPECT_EQ(tail("abcdef", 4), "cdef");
  EXPECT_EQ(tail("abc", 4), "abc");
  EXPECT_EQ(tail(std::string(10000, 'x') + "end", 4000).size(), 4000u);
}

TEST(InstallText, MemoryFigure) {
  const std::pair<int64_t, int64_t> table[] = {{6, 3}, {7, 4}, {8, 4}, {10, 4}, {11, 5},
                                               {14, 5}, {15, 6}, {64, 6}, {0, 3}};
  for (auto [machine, figure] : table) EXPECT_EQ(memoryFigure(machine), figure) << machine;
}

// The loopback build of the program fetches NeoForge and Java from this port.
constexpr int kSitePort = 47831;

// Serves a fake site's folder on the end-to-end port and records the paths
// asked for.
class SiteServer {
 public:
  explicit SiteServer(const std::string& root) {
    listenExclusively(server_);
    server_.set_mount_point("/", root);
    server_.set_logger([this](const httplib::Request& req, const httplib::Response&) {
      std::lock_guard<std::mutex> lock(mu_);
      paths_.push_back(req.path);
    });
    if (!server_.bind_to_port("127.0.0.1", kSitePort)) throw std::runtime_error("port busy");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~SiteServer() {
    server_.stop();
    thread_.join();
  }
  std::vector<std::string> takePaths() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::exchange(paths_, {});
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::mutex mu_;  // guards paths_
  std::vector<std::string> paths_;
};

class InstallEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    site.root = dir / "site";
    site.baseURL = "http://127.0.0.1:" + std::to_string(kSitePort);
    site.mods = {{"alpha.jar", std::string(200000, 'a')},
                 {"beta mod's 1.0.jar", "beta"},
                 {"gamma.jar", std::string(70000, 'g')}};
    writeFakeSite(site);
    gameDir = dir / "mc";
    makeDirs(gameDir);
    // A java on PATH that is too old, so the run must download its own.
    makeDirs(dir / "bin");
    writeFile(dir / "bin/java", "#!/bin/sh\necho 'openjdk version \"17.0.15\"' >&2\n", 0755);
  }

  ProgramRun run(const std::string& mode) {
    return runProgram(e2eInstallerBinary(), {"--cli", mode},
                      {{"HOME", dir / "home"},
                       {"XDG_DATA_HOME", dir / "data"},
                       {"BRISVALDINE_MC_DIR", gameDir},
                       {"BRISVALDINE_UPDATE_URL", site.baseURL + "/pack/pack.json"},
                       {"PATH", dir / "bin" + ":/usr/bin:/bin"},
                       {"TMPDIR", dir / "tmp"},
                       {"-JAVA_HOME", ""},
                       {"-BRISVALDINE_OFFLINE", ""}});
  }

  std::string read(const std::string& path) { return readFile(path).value; }
  std::string packDir() { return gameDir + "/brisvaldine"; }
  std::string log() { return read(dir / "data/brisvaldine-installer/install.log"); }

  void expectModsInPlace() {
    for (const auto& m : site.mods) {
      EXPECT_EQ(read(packDir() + "/mods/" + m.file), m.content) << m.file;
    }
  }

  void expectTmpEmpty() {
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp")) << "temporary folder left behind";
  }

  TempDir dir;
  FakeSite site;
  std::string gameDir;
};

TEST_F(InstallEndToEnd, TLauncherFirstInstallThenRepairThenUpdate) {
  makeDirs(dir / "tmp");
  writeFile(gameDir + "/TlauncherProfiles.json", "{}");
  SiteServer server(site.root);

  ProgramRun r = run("tlauncher");
  ASSERT_EQ(r.status, 0) << r.out << r.err << log();
  EXPECT_NE(r.out.find("ГОТОВО: В TLauncher выбери версию «Brisvaldine» (в списке версий, внизу) и "
                       "нажми «Войти в игру». В настройках TLauncher дай игре "),
            std::string::npos)
      << r.out;
  expectModsInPlace();
  EXPECT_EQ(read(packDir() + "/mods/.brisvaldine"), "alpha.jar\nbeta mod's 1.0.jar\ngamma.jar\n");
  EXPECT_EQ(read(packDir() + "/mods/.brisvaldine-version"), "1.0.2");
  EXPECT_EQ(read(packDir() + "/options.txt"), "lang:ru_ru\nrenderDistance:10\nsimulationDistance:8\n");
  EXPECT_EQ(read(packDir() + "/config/pack.toml"), "answer = 42\n");
  EXPECT_TRUE(exists(packDir() + "/servers.dat"));
  EXPECT_TRUE(exists(gameDir + "/versions/Brisvaldine/Brisvaldine.json"));
  EXPECT_TRUE(exists(dir / "data/brisvaldine-installer/jre/bin/java"));
  std::string l = log();
  EXPECT_NE(l.find("Брисвальдина 1.0.2, режим tlauncher, linux/"), std::string::npos) << l;
  EXPECT_NE(l.find("== Java: Скачиваю Java 21"), std::string::npos) << l;
  EXPECT_NE(l.find("neoforge installer:\n"), std::string::npos) << l;
  EXPECT_NE(l.find("Готово"), std::string::npos);
  expectTmpEmpty();

  // A second run repairs: nothing is fetched but the manifest and the
  // settings archive (which differs from the built-in one).
  server.takePaths();
  r = run("tlauncher");
  ASSERT_EQ(r.status, 0) << r.out << log();
  for (const auto& path : server.takePaths()) {
    EXPECT_TRUE(path == "/pack/pack.json" || path.rfind("/pack/overrides-", 0) == 0) << path;
  }
  EXPECT_EQ(log().find("neoforge installer:"), std::string::npos) << "NeoForge installed again";
  expectModsInPlace();
  expectTmpEmpty();

  // An update: one mod changed, one dropped; the player's own jar stays.
  writeFile(packDir() + "/mods/players-own.jar", "mine");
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
  EXPECT_NE(r.err.find("на сайте версия 1.0.3 (вшита 1.0.2) — ставлю её"), std::string::npos) << r.err;
}

TEST_F(InstallEndToEnd, OfficialInstallAddsTheProfile) {
  makeDirs(dir / "tmp");
  writeFile(gameDir + "/launcher_profiles.json", R"({"profiles":{"mine":{"name":"Мой"}},"settings":{},"version":3})");
  SiteServer server(site.root);
  ProgramRun r = run("official");
  ASSERT_EQ(r.status, 0) << r.out << r.err << log();
  EXPECT_NE(r.out.find("ГОТОВО: Открой Minecraft Launcher, выбери внизу «Брисвальдина 1.0.2» и нажми "
                       "«Играть». Сервер уже в списке «Сетевая игра»."),
            std::string::npos)
      << r.out;
  std::string profiles = read(gameDir + "/launcher_profiles.json");
  EXPECT_NE(profiles.find("\"mine\""), std::string::npos) << profiles;
  EXPECT_NE(profiles.find("\"lastVersionId\": \"Brisvaldine\""), std::string::npos) << profiles;
  EXPECT_TRUE(exists(gameDir + "/launcher_profiles.json.bak"));
  expectTmpEmpty();
}

TEST_F(InstallEndToEnd, FailuresKeepThePreviousInstall) {
  makeDirs(dir / "tmp");
  makeDirs(gameDir + "/versions");  // TLauncher's presence, by its versions folder
  SiteServer server(site.root);
  ASSERT_EQ(run("tlauncher").status, 0) << log();

  // A new version of the pack whose new mod is missing on the site.
  site.mods.push_back({"delta.jar", "delta"});
  site.version = "1.0.4";
  writeFakeSite(site);
  std::filesystem::remove(site.root + "/mods/delta.jar");
  ProgramRun r = run("tlauncher");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ОШИБКА: Не скачался мод delta.jar: сервер ответил 404 Not Found"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read(packDir() + "/mods/.brisvaldine-version"), "1.0.2");
  EXPECT_EQ(read(packDir() + "/mods/.brisvaldine"), "alpha.jar\nbeta mod's 1.0.jar\ngamma.jar\n");
  EXPECT_FALSE(exists(packDir() + "/mods/delta.jar.part"));
  expectTmpEmpty();
}

// A first install that stops in the mods stage has put some jars in place but
// no mod list yet; when the next version of the pack drops those mods, the
// next run still retires them, and what an interrupted download left
// (".part") goes too. The player's own jar stays.
TEST_F(InstallEndToEnd, JarsOfAnUnfinishedRunAreRetiredLater) {
  makeDirs(dir / "tmp");
  makeDirs(gameDir + "/versions");
  SiteServer server(site.root);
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
  for (const auto& e : std::filesystem::directory_iterator(mods)) left.insert(e.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{".brisvaldine", ".brisvaldine-version", "delta.jar", "players-own.jar"}));
  EXPECT_EQ(read(mods + "players-own.jar"), "mine");
}

TEST_F(InstallEndToEnd, NeoForgeInstallerThatLeavesNothing) {
  makeDirs(dir / "tmp");
  makeDirs(gameDir + "/versions");
  // A java that is new enough but whose "installer" only talks.
  writeFile(dir / "bin/java",
            "#!/bin/sh\nif [ \"$1\" = -version ]; then echo 'openjdk version \"21.0.5\"' >&2; exit 0; fi\n"
            "echo working; echo 'last words'\n",
            0755);
  SiteServer server(site.root);
  ProgramRun r = run("tlauncher");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ОШИБКА: NeoForge не установился. Подробности в логе.\nlast words\n"),
            std::string::npos)
      << r.out;
  expectTmpEmpty();
}

TEST_F(InstallEndToEnd, PreconditionsRefuseBeforeWritingAnything) {
  SiteServer server(site.root);
  ProgramRun r = run("tlauncher");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ОШИБКА: Не нашёл TLauncher. Установи его и один раз запусти любую версию, "
                       "потом запусти установщик снова."),
            std::string::npos)
      << r.out;
  r = run("official");
  EXPECT_NE(r.out.find("ОШИБКА: Не нашёл официальный Minecraft Launcher."), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::is_empty(gameDir));
}

TEST_F(InstallEndToEnd, SiteAskingForANewerInstallerStopsEveryRun) {
  makeDirs(gameDir + "/versions");
  site.installer = 3;
  writeFakeSite(site);
  SiteServer server(site.root);
  ProgramRun r = run("tlauncher");
  EXPECT_EQ(r.status, 1);
  // The built-in manifest stays in force, so its site is the one named.
  EXPECT_EQ(r.out, "ОШИБКА: Вышел новый установщик. Скачай его на https://brisvaldine.example и запусти.\n");
  EXPECT_TRUE(std::filesystem::is_empty(gameDir + "/versions"));
}

}  // namespace
