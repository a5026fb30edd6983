// Network faults during whole installs of the real program: each fault
// profile on each thing it fetches (a mod, the settings archive, the Java
// archive, NeoForge's installer). A run ends in success after a retry or in
// the exact error, a clean rerun then completes, and after every run nothing
// half-done is in place. The program's 60-second idle guard is proven
// in-process by download_test; here the loopback build takes a shorter one.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "fsutil.h"
#include "jsonio.h"
#include "testsupport_fakesite.h"
#include "testsupport_httpserver.h"
#include "testsupport_java.h"
#include "testsupport_sandbox.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

enum Target { kModJar, kSettingsArchive, kJavaArchive, kNeoForgeInstaller };
// The loopback build's idle guard in these runs (the program's is 60 s), so
// that stalls and trickles can outlast it.
constexpr std::chrono::milliseconds kIdleGuard{2000};
const char* const targetNames[] = {"mod", "settings", "java", "neoforge"};

class NetworkFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    site.root = dir / "site";
    site.baseURL = "http://127.0.0.1:" + std::to_string(srv.port());
    site.mods = {{"alpha.jar", std::string(300000, 'a')}, {"beta.jar", "beta"}};
    writeFakeSite(site);
    for (const auto& e : fs::recursive_directory_iterator(site.root)) {
      if (!e.is_regular_file()) continue;
      std::string path = "/" + e.path().lexically_relative(site.root).generic_string();
      content[path] = readFile(e.path().string()).value;
      srv.on(path, Reply::ok(content[path]));
    }
    Json manifest = parseJson(content["/pack/pack.json"]).value;
    std::string overrides = manifest["overridesURL"].get<std::string>();
    paths[kModJar] = "/mods/alpha.jar";
    paths[kSettingsArchive] = overrides.substr(site.baseURL.size());
    paths[kJavaArchive] = javaArchivePath();
    paths[kNeoForgeInstaller] = "/maven/releases/net/neoforged/neoforge/" + site.neoforge +
                                "/neoforge-" + site.neoforge + "-installer.jar";
    for (const auto& p : paths) ASSERT_TRUE(content.count(p)) << p;
  }

  // A fresh scratch game directory for each case: an empty one that
  // TLauncher has used, and a too-old java on PATH.
  std::map<std::string, std::string> freshGame(const std::string& name) {
    std::string base = dir / name;
    must(makeDirs(base + "/mc/versions"));
    auto env = e2eEnv(base, base + "/mc", site.baseURL + "/pack/pack.json");
    StandInJava old;
    old.version = "openjdk version \"17.0.15\"";
    must(writeStandInJava(base + "/bin/" + javaFileName(), old));
    env["BRISVALDINE_E2E_IDLE_MS"] = std::to_string(kIdleGuard.count());
    return env;
  }

  // The settings in the pack folder are the site's, not the built-in ones.
  void expectSettingsFromSite(const std::string& base) {
    for (const auto& [name, bytes] : fakeSiteSettings()) {
      EXPECT_EQ(readFile(base + "/mc/brisvaldine/" + name).value, bytes) << name;
    }
  }

  // What must hold after any run, failed or not.
  void expectNothingHalfDone(const std::string& base) {
    for (const auto& e : fs::recursive_directory_iterator(base)) {
      EXPECT_NE(e.path().extension(), ".part") << e.path();
    }
    EXPECT_TRUE(fs::is_empty(base + "/tmp")) << "temporary folder left behind";
    std::string mods = base + "/mc/brisvaldine/mods/";
    for (const auto& m : site.mods) {
      Result<std::string> got = readFile(mods + m.file);
      if (!got.err) {
        EXPECT_EQ(got.value, m.content) << m.file << " in place with other bytes";
      }
    }
    Result<std::string> marker = readFile(mods + ".brisvaldine-version");
    if (!marker.err) {
      EXPECT_EQ(marker.value, site.version);
      EXPECT_EQ(readFile(mods + ".brisvaldine").value, "alpha.jar\nbeta.jar\n");
      for (const auto& m : site.mods) EXPECT_EQ(readFile(mods + m.file).value, m.content) << m.file;
    } else {
      EXPECT_FALSE(exists(mods + ".brisvaldine")) << "a mod list without its marker";
    }
  }

  TempDir dir;
  FakeSite site;
  TestHttpServer srv;
  std::map<std::string, std::string> content;
  std::string paths[4];
};

struct FaultCase {
  const char* name;
  Reply (*make)(const std::string& body);
};

const FaultCase oneShot[] = {
    {"404", [](const std::string&) { return Reply::status(404); }},
    {"500", [](const std::string&) { return Reply::status(500); }},
    {"204", [](const std::string&) { return Reply::status(204); }},
    {"206", [](const std::string& b) { return Reply::status(206, b); }},
    {"reset mid-body", [](const std::string& b) { return Reply::reset(b, b.size() / 2); }},
    {"cut short with length",
     [](const std::string& b) { return Reply::cutShort(b, b.size() / 2, true); }},
    {"cut short chunked",
     [](const std::string& b) { return Reply::cutShort(b, b.size() / 2, false); }},
    // Half the body, then silence past the loopback build's short idle guard.
    {"stall", [](const std::string& b) { return Reply::stall(b, b.size() / 2, 3 * kIdleGuard); }},
    {"wrong bytes", [](const std::string& b) { return Reply::ok(std::string(b.size(), 'X')); }},
};

// How a run with a one-shot fault ends: the exact final line ("" for
// success) and how many requests the target saw.
struct OneShotOutcome {
  std::string error;
  int requests;
};

OneShotOutcome oneShotOutcome(const std::string& fault, Target t) {
  if (fault != "wrong bytes") return {"", 2};  // the fault, then the retry
  switch (t) {
    case kModJar: return {"", 2};  // the sum fails that attempt; the next one is whole
    case kSettingsArchive:
      return {"ОШИБКА: Не скачались настройки сборки: файл настроек повреждён", 1};
    case kJavaArchive:
      return {"ОШИБКА: Не удалось скачать Java: ", 1};  // the archive reader's words follow
    case kNeoForgeInstaller:
      return {"", 1};  // nothing checks it; the stand-in installer runs anyway
  }
  return {"", 0};
}

// One fault profile per test, each on the four targets in turn, so that the
// profiles run side by side.
class NetworkFaultsOneShot : public NetworkFaults, public ::testing::WithParamInterface<size_t> {};

TEST_P(NetworkFaultsOneShot, OnEveryTarget) {
  int survived = 0, cases = 0;
  const FaultCase& f = oneShot[GetParam()];
  {
    for (Target t : {kModJar, kSettingsArchive, kJavaArchive, kNeoForgeInstaller}) {
      std::string name = std::string(f.name) + " on " + targetNames[t];
      SCOPED_TRACE(name);
      std::string base = dir / ("case" + std::to_string(cases++));
      auto env = freshGame(fs::path(base).filename().string());
      srv.clearLog();
      srv.onNext(paths[t], f.make(content[paths[t]]));
      ProgramRun r = runE2E("tlauncher", env);
      OneShotOutcome want = oneShotOutcome(f.name, t);
      // The fault was served, and the run went on from it as it says.
      EXPECT_EQ(srv.count(paths[t]), want.requests);
      if (want.error.empty()) {
        EXPECT_EQ(r.status, 0) << r.out;
        expectSettingsFromSite(base);
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(want.error), std::string::npos) << r.out;
      }
      expectNothingHalfDone(base);
      if (r.status != 0) {
        ProgramRun again = runE2E("tlauncher", env);
        EXPECT_EQ(again.status, 0) << again.out;
        expectNothingHalfDone(base);
        expectSettingsFromSite(base);
      }
      if (!HasFailure()) survived++;
    }
  }
  RecordProperty("survived", survived);
  printf("one-shot fault profile %s survived on %d of %d targets\n", f.name, survived, cases);
}

INSTANTIATE_TEST_SUITE_P(Profiles, NetworkFaultsOneShot,
                         ::testing::Range(size_t(0), std::size(oneShot)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name;
                           for (char c : std::string(oneShot[info.param].name)) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

// Files that trickle in, each longer in all than the idle guard but never
// silent that long, are never cut.
TEST_F(NetworkFaults, TrickleCompletes) {
  auto env = freshGame("trickle");
  const std::string& settings = content[paths[kSettingsArchive]];
  auto every =
      std::chrono::duration_cast<std::chrono::milliseconds>(2 * kIdleGuard / settings.size());
  srv.onNext(paths[kSettingsArchive], Reply::trickle(settings, every));
  srv.onNext("/mods/beta.jar", Reply::trickle("beta", kIdleGuard / 2));
  ProgramRun r = runE2E("tlauncher", env);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(srv.count(paths[kSettingsArchive]), 1) << "the trickle was cut";
  EXPECT_EQ(srv.count("/mods/beta.jar"), 1) << "the trickle was cut";
  expectNothingHalfDone(dir / "trickle");
  expectSettingsFromSite(dir / "trickle");
}

// Faults that last through all four attempts (2 + 3 + 4 s of pauses each),
// on the mods only; then the site mends and a rerun completes over the
// earlier, complete install.
TEST_F(NetworkFaults, PersistentFaultsKeepThePreviousInstall) {
  auto env = freshGame("persistent");
  std::string base = dir / "persistent";
  ASSERT_EQ(runE2E("tlauncher", env).status, 0);

  // A new pack version whose alpha.jar changed.
  site.mods[0].content = std::string(300000, 'A');
  site.version = "1.0.3";
  writeFakeSite(site);
  for (const char* p : {"/pack/pack.json", "/mods/alpha.jar"}) {
    content[p] = readFile(site.root + p).value;
  }
  srv.on("/pack/pack.json", Reply::ok(content["/pack/pack.json"]));
  const std::string old = std::string(300000, 'a');
  struct Case {
    const char* name;
    Reply reply;
    std::string error;  // the final line, or its beginning
  } persistent[] = {
      {"404", Reply::status(404),
       "ОШИБКА: Не скачался мод alpha.jar: сервер ответил 404 Not Found\n"},
      {"500", Reply::status(500),
       "ОШИБКА: Не скачался мод alpha.jar: сервер ответил 500 Internal Server Error\n"},
      {"reset", Reply::reset(content["/mods/alpha.jar"], 1000),
       "ОШИБКА: Не скачался мод alpha.jar: "},
      {"redirect loop", Reply::redirect("/mods/alpha.jar"), "ОШИБКА: Не скачался мод alpha.jar: "},
  };
  for (const auto& c : persistent) {
    SCOPED_TRACE(c.name);
    srv.on("/mods/alpha.jar", c.reply);
    ProgramRun r = runE2E("tlauncher", env);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(consoleLines(c.error)), std::string::npos) << r.out;
    std::string mods = base + "/mc/brisvaldine/mods/";
    EXPECT_EQ(readFile(mods + ".brisvaldine-version").value, "1.0.2") << "the marker moved on";
    EXPECT_EQ(readFile(mods + ".brisvaldine").value, "alpha.jar\nbeta.jar\n")
        << "the mod list moved on";
    EXPECT_EQ(readFile(mods + "alpha.jar").value, old) << "the old mod was replaced";
    EXPECT_FALSE(exists(mods + "alpha.jar.part"));
    EXPECT_TRUE(fs::is_empty(base + "/tmp"));
  }
  srv.on("/mods/alpha.jar", Reply::ok(content["/mods/alpha.jar"]));
  ProgramRun r = runE2E("tlauncher", env);
  EXPECT_EQ(r.status, 0) << r.out;
  expectNothingHalfDone(base);
}

}  // namespace

namespace {

// The game directory on a small tmpfs: an update that does not fit fails with
// a clear error and damages nothing in place; once space is freed, the rerun
// completes. Needs the right to mount (root in CI).
TEST_F(NetworkFaults, DiskFull) {
  SKIP_WITHOUT_POSIX("tmpfs to mount and fill");
  auto env = freshGame("diskfull");
  std::string base = dir / "diskfull";
  std::string game = base + "/mc";
  std::string cmd = "mount -t tmpfs -o size=4m brisvaldine-test '" + game + "' 2>/dev/null";
  if (system(cmd.c_str()) != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    std::string dir;
    ~Unmount() { (void)system(("umount '" + dir + "'").c_str()); }
  } unmount{game};
  must(makeDirs(game + "/versions"));
  ProgramRun first = runE2E("tlauncher", env);
  ASSERT_EQ(first.status, 0) << first.out;
  auto before = treeSnapshot(game);

  // Fill the disk but for a few KB, then publish a bigger alpha.jar.
  std::string filler = game + "/filler";
  (void)system(("dd if=/dev/zero of='" + filler + "' bs=64k 2>/dev/null; true").c_str());
  (void)system(("truncate -s -32k '" + filler + "'").c_str());
  site.mods[0].content = std::string(600000, 'B');
  site.version = "1.0.3";
  writeFakeSite(site);
  for (const char* p : {"/pack/pack.json", "/mods/alpha.jar"}) {
    srv.on(p, Reply::ok(readFile(site.root + p).value));
  }
  ProgramRun full = runE2E("tlauncher", env);
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.out.find("ОШИБКА: Не скачался мод alpha.jar: "), std::string::npos) << full.out;
  EXPECT_NE(full.out.find("No space left on device"), std::string::npos) << full.out;
  // Every entry of the complete install is still there, with its bytes; the
  // pending list has moved on to name the jar the run set out to fetch.
  auto after = treeSnapshot(game, {"filler"});
  for (const auto& [name, entry] : before) {
    if (name == "brisvaldine/mods/.brisvaldine-pending") continue;
    auto now = after.find(name);
    if (now == after.end()) {
      ADD_FAILURE() << name << " is gone";
    } else {
      EXPECT_EQ(now->second, entry) << name << " changed";
    }
  }
  EXPECT_EQ(readFile(game + "/brisvaldine/mods/.brisvaldine-version").value, "1.0.2");

  std::filesystem::remove(filler);
  ProgramRun again = runE2E("tlauncher", env);
  EXPECT_EQ(again.status, 0) << again.out;
  expectNothingHalfDone(base);
}

}  // namespace
