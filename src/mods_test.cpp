#include "mods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "digest.h"
#include "fsutil.h"
#include "http.h"
#include "installer.h"
#include "log.h"
#include "testsupport_fakesite.h"
#include "testsupport_files.h"
#include "testsupport_host.h"
#include "testsupport_httpserver.h"
#include "testsupport_paths.h"

namespace {

using namespace std::chrono_literals;

class Mods : public ::testing::Test {
 protected:
  void SetUp() override { logDiscard(); }
  // Adds a mod to the manifest that the server serves as body.
  std::string addMod(const std::string& file, const std::string& body) {
    in.pack.Mods.push_back({file, srv.url("/" + file), sha1Hex(body), int64_t(body.size())});
    srv.on("/" + file, Reply::ok(body));
    return body;
  }
  std::string modPath(const std::string& file) { return dir / file; }

  Installer in;  // its pack's mod list is the test's
  InstallRun run{in, InstallMode::Official};
  FakeHost fakeHost;  // retry pauses pass at once
  TestHttpServer srv;
  TempDir dir;
};

}  // namespace

TEST_F(Mods, AllInPlaceMakesNoRequest) {
  for (int i = 0; i < 3; i++) {
    std::string f = "m" + std::to_string(i) + ".jar";
    ASSERT_FALSE(writeFile(modPath(f), addMod(f, "content " + f)));
  }
  EXPECT_FALSE(downloadMods(run, dir.path()));
  EXPECT_TRUE(srv.requests().empty());
  EXPECT_EQ(in.progress.snapshot().Detail, "Все моды на месте");
  EXPECT_EQ(in.progress.snapshot().Percent, 100);

  in.pack.Mods.clear();
  in.progress.set("x", 1);
  EXPECT_FALSE(downloadMods(run, dir.path()));
  EXPECT_EQ(in.progress.snapshot().Detail, "Все моды на месте");
}

TEST_F(Mods, OnlyContentDecides) {
  std::string kept = addMod("kept.jar", "kept");
  std::string longer = addMod("longer.jar", "longer");
  std::string missing = addMod("missing.jar", "missing");
  ASSERT_FALSE(writeFile(modPath("kept.jar"), kept));
  ASSERT_FALSE(writeFile(modPath("longer.jar"), longer + "extra"));
  ASSERT_TRUE(setFileTime(modPath("kept.jar"),
                          std::chrono::system_clock::time_point(std::chrono::seconds(1000000))));
  ASSERT_FALSE(writeFile(dir / "players-own.jar", "mine"));

  Error err = downloadMods(run, dir.path());
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(srv.count("/kept.jar"), 0);
  EXPECT_EQ(srv.count("/longer.jar"), 1);
  EXPECT_EQ(srv.count("/missing.jar"), 1);
  EXPECT_EQ(readFile(modPath("longer.jar")).value, longer);
  EXPECT_EQ(readFile(modPath("missing.jar")).value, missing);
  EXPECT_EQ(readFile(dir / "players-own.jar").value, "mine");
  // Counts are of the work list: two mods, not three.
  EXPECT_EQ(in.progress.snapshot().Detail, "Скачано 2 из 2 модов · 0 из 0 МБ");
}

// A mod the player keeps elsewhere behind a link stays linked: the new jar
// goes to the file the link leads to, with that file's permission bits.
TEST_F(Mods, ALinkedModStaysLinked) {
  SKIP_WITHOUT_POSIX("symbolic links a user may make");
  std::string body = addMod("linked.jar", "the pack's jar");
  TempDir elsewhere;
  ASSERT_FALSE(writeFile(elsewhere / "linked.jar", "an older jar"));
  ASSERT_TRUE(setFileMode(elsewhere / "linked.jar", 0600));
  ASSERT_TRUE(makeSymlink(elsewhere / "linked.jar", modPath("linked.jar")));
  Error err = downloadMods(run, dir.path());
  ASSERT_FALSE(err) << err.text();
  EXPECT_TRUE(isLink(modPath("linked.jar"))) << "the link was replaced by a file";
  EXPECT_EQ(readFile(elsewhere / "linked.jar").value, body);
  EXPECT_EQ(fileMode(elsewhere / "linked.jar"), 0600u);
}

// A thread the system refuses (a process at its limit) only slows the work
// down: hashing and fetching go on with the threads there are, down to the
// calling thread alone, and the outcome is the same.
TEST_F(Mods, RefusedThreadsOnlySlowTheWorkDown) {
  for (int allowed : {0, 1, 2}) {
    SCOPED_TRACE(allowed);
    TempDir folder;
    in.pack.Mods.clear();
    for (int i = 0; i < 6; i++)
      addMod("m" + std::to_string(i) + ".jar", "jar " + std::to_string(i));
    ASSERT_FALSE(writeFile(folder / "m0.jar", "jar 0"));
    fakeHost.refuseThreadsAfter(allowed);
    int refusedBefore = fakeHost.threadRefusals();
    ModPlan plan = planMods(folder.path(), in.pack.Mods, 8);
    EXPECT_EQ(plan.work.size(), 5u);
    Error err = downloadMods(run, folder.path());
    ASSERT_FALSE(err) << err.text();
    for (const Mod& m : in.pack.Mods) {
      EXPECT_EQ(fileSHA1(folder / m.File).value, m.SHA1) << m.File;
    }
    EXPECT_GE(fakeHost.threadRefusals() - refusedBefore, 2) << "the pools never asked for a thread";
  }
  fakeHost.refuseThreadsAfter(-1);
}

TEST_F(Mods, OneOfFiveFailsTheOthersAreFetched) {
  const std::string mb(1048576, 'x');
  for (int i = 0; i < 5; i++) addMod("m" + std::to_string(i) + ".jar", mb + char('0' + i));
  srv.on("/m2.jar", Reply::status(404));
  Error err = downloadMods(run, dir.path());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "Не скачался мод m2.jar: сервер ответил 404 Not Found");
  EXPECT_EQ(err.cause().text(), "сервер ответил 404 Not Found");
  EXPECT_EQ(srv.count("/m2.jar"), 4);
  for (int i : {0, 1, 3, 4}) EXPECT_TRUE(exists(modPath("m" + std::to_string(i) + ".jar")));
  EXPECT_FALSE(exists(modPath("m2.jar")));
  // Five mods of 1 MiB + 1 byte: the failed one counts for nothing.
  EXPECT_EQ(in.progress.snapshot().Detail, "Скачано 4 из 5 модов · 4 из 5 МБ");
}

TEST_F(Mods, RetryCountsBytesOnce) {
  std::string body(1572864, 'y');  // 1.5 MiB
  addMod("big.jar", body);
  srv.onNext("/big.jar", Reply::cutShort(body, 1300000));
  Error err = downloadMods(run, dir.path());
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(srv.count("/big.jar"), 2);
  EXPECT_EQ(in.progress.snapshot().Detail, "Скачано 1 из 1 модов · 1 из 1 МБ");
  EXPECT_NEAR(in.progress.snapshot().Percent, 100.0 * 1572864 / 1572865, 1e-9);
}

TEST_F(Mods, AtMostFourAtOnce) {
  for (int i = 0; i < 9; i++) {
    std::string f = "m" + std::to_string(i) + ".jar";
    addMod(f, f);
    srv.on("/" + f, Reply::slow(f, 300ms));
  }
  Error err = downloadMods(run, dir.path());
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(srv.requests().size(), 9u);
  EXPECT_LE(srv.peakConcurrent(), 4);
  EXPECT_GE(srv.peakConcurrent(), 2);
  EXPECT_EQ(in.progress.snapshot().Detail, "Скачано 9 из 9 модов · 0 из 0 МБ");
}

// A name from the manifest must stay inside the mods folder; nothing is
// fetched when one doesn't.
TEST_F(Mods, RefusesNamesThatAreNotPlain) {
  const std::string names[] = {"",          ".",        "..",       "../evil.jar",
                               "sub/a.jar", "/abs.jar", "a\\b.jar", std::string("a\0b.jar", 7)};
  for (const auto& bad : names) {
    SCOPED_TRACE(bad);
    in.pack.Mods.clear();
    addMod("good.jar", "good");
    in.pack.Mods.push_back({bad, srv.url("/bad"), sha1Hex("x"), 1});
    Error err = downloadMods(run, dir.path());
    ASSERT_TRUE(err);
    EXPECT_EQ(err.text(), "Недопустимое имя файла мода: " + bad);
  }
  EXPECT_TRUE(srv.requests().empty());
  EXPECT_FALSE(exists(modPath("good.jar")));
}

// A sum written in capitals never matches: the mod in place is not
// recognised, and every fetch of it fails the check, with that mod's error.
TEST_F(Mods, SumInCapitalsNeverMatches) {
  std::string body = addMod("caps.jar", "caps content");
  std::string& sum = in.pack.Mods.back().SHA1;
  for (char& c : sum) c = char(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_FALSE(writeFile(modPath("caps.jar"), body));
  Error err = downloadMods(run, dir.path());
  ASSERT_TRUE(err);
  EXPECT_EQ(
      err.text(),
      "Не скачался мод caps.jar: файл повреждён при скачивании (не совпала контрольная сумма)");
  EXPECT_EQ(srv.count("/caps.jar"), 4);
  EXPECT_EQ(readFile(modPath("caps.jar")).value, body);
  EXPECT_FALSE(exists(modPath("caps.jar.part")));
}

// When several mods fail, the error is the one that happened first, not the
// one listed first.
TEST_F(Mods, FirstFailureInTimeWins) {
  addMod("early.jar", "early");
  addMod("late.jar", "late");
  Reply slow404 = Reply::status(404);
  slow404.delay = 1000ms;  // four of them: far past the other's four quick answers, even under TSan
  srv.on("/early.jar", slow404);            // listed first, fails last
  srv.on("/late.jar", Reply::status(410));  // listed last, fails at once
  Error err = downloadMods(run, dir.path());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "Не скачался мод late.jar: сервер ответил 410 Gone");
  EXPECT_EQ(srv.count("/early.jar"), 4);
}

// The verdicts are computed side by side, largest file first; the plan must
// come out as one hash after another in manifest order would make it, for any
// number of hashing threads.
TEST_F(Mods, PlanIsTheSameOnAnyNumberOfThreads) {
  struct Case {
    std::string file;
    size_t size;         // of the manifest's content
    const char* onDisk;  // "same", "none", "other", "longer", "folder", "capitals"
  };
  // Sizes out of manifest order, so that largest-first differs from it.
  const std::vector<Case> cases = {
      {"a.jar", 10, "same"},         {"b.jar", 300000, "none"}, {"c.jar", 5, "other"},
      {"d.jar", 200000, "same"},     {"e.jar", 7, "longer"},    {"f.jar", 90000, "folder"},
      {"g.jar", 400000, "other"},    {"h.jar", 0, "same"},      {"i.jar", 3, "none"},
      {"j.jar", 250000, "capitals"}, {"k.jar", 1, "same"},      {"l.jar", 120000, "longer"},
  };
  std::vector<Mod> mods;
  std::vector<std::string> want;
  int64_t wantTotal = 0;
  for (size_t i = 0; i < cases.size(); i++) {
    const Case& c = cases[i];
    std::string body(c.size, char('a' + i));
    Mod m{c.file, "http://127.0.0.1:9/" + c.file, sha1Hex(body), int64_t(c.size) + 1000};
    std::string kind = c.onDisk;
    if (kind == "capitals") {
      for (char& ch : m.SHA1) ch = char(toupper(ch));
    }
    if (kind == "same" || kind == "capitals") {
      ASSERT_FALSE(writeFile(modPath(c.file), body));
    }
    if (kind == "other") {
      ASSERT_FALSE(writeFile(modPath(c.file), std::string(c.size, '#')));
    }
    if (kind == "longer") {
      ASSERT_FALSE(writeFile(modPath(c.file), body + "x"));
    }
    if (kind == "folder") {
      ASSERT_TRUE(makeFolder(modPath(c.file)));
    }
    if (kind != "same") {
      want.push_back(c.file);
      wantTotal += m.Size;
    }
    mods.push_back(m);
  }
  for (unsigned threads : {1u, 2u, 3u, 4u, 12u, 64u, 0u}) {
    SCOPED_TRACE(threads);
    ModPlan plan = planMods(dir.path(), mods, threads);
    std::vector<std::string> got;
    for (const Mod& m : plan.work) got.push_back(m.File);
    EXPECT_EQ(got, want);
    EXPECT_EQ(plan.total, wantTotal);
    for (const Mod& m : plan.work) {
      auto it =
          std::find_if(mods.begin(), mods.end(), [&](const Mod& x) { return x.File == m.File; });
      EXPECT_EQ(m.URL, it->URL);
      EXPECT_EQ(m.SHA1, it->SHA1);
    }
  }
  EXPECT_TRUE(planMods(dir.path(), {}, 4).work.empty());
}

// A repair run of many mods: only the missing and damaged ones are fetched,
// and the counts are of those alone; with all of them back, the next run
// shows the line of a pack in place.
TEST_F(Mods, RepairOfManyFetchesOnlyWhatIsNotInPlace) {
  std::vector<std::string> bad;
  for (int i = 0; i < 40; i++) {
    std::string f = "m" + std::to_string(i) + ".jar";
    std::string body = addMod(f, std::string(size_t(1000 * (i % 7) + i), char('A' + i % 26)));
    if (i % 9 == 4) {
      bad.push_back(f);
      if (i % 2) {
        ASSERT_FALSE(writeFile(modPath(f), body + "!"));
      }
    } else {
      ASSERT_FALSE(writeFile(modPath(f), body));
    }
  }
  Error err = downloadMods(run, dir.path());
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(srv.requests().size(), bad.size());
  for (const auto& f : bad) EXPECT_EQ(srv.count("/" + f), 1) << f;
  EXPECT_EQ(in.progress.snapshot().Detail, "Скачано 4 из 4 модов · 0 из 0 МБ");

  EXPECT_FALSE(downloadMods(run, dir.path()));
  EXPECT_EQ(srv.requests().size(), bad.size());
  EXPECT_EQ(in.progress.snapshot().Detail, "Все моды на месте");
  EXPECT_EQ(in.progress.snapshot().Percent, 100);
}
