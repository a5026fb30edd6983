#include "mods.h"

#include <gtest/gtest.h>

#include "digest.h"
#include <openssl/sha.h>
#include <fcntl.h>
#include <cctype>
#include <sys/stat.h>

#include "fsutil.h"
#include "http.h"
#include "log.h"
#include "pack.h"
#include "progress.h"
#include "testsupport_fakesite.h"
#include "testsupport_host.h"
#include "testsupport_httpserver.h"
#include "testsupport_paths.h"

namespace {

using namespace std::chrono_literals;

class Mods : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = currentPack;
    currentPack.Mods.clear();
    logDiscard();
    progress().set("", 0);
  }
  void TearDown() override { currentPack = saved; }
  // Adds a mod to the manifest that the server serves as body.
  std::string addMod(const std::string& file, const std::string& body) {
    currentPack.Mods.push_back({file, srv.url("/" + file), sha1Hex(body), int64_t(body.size())});
    srv.on("/" + file, Reply::ok(body));
    return body;
  }
  std::string modPath(const std::string& file) { return dir / file; }

  Pack saved;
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
  EXPECT_FALSE(downloadMods(dir.path()));
  EXPECT_TRUE(srv.requests().empty());
  EXPECT_EQ(progress().snapshot().Detail, "Все моды на месте");
  EXPECT_EQ(progress().snapshot().Percent, 100);

  currentPack.Mods.clear();
  progress().set("x", 1);
  EXPECT_FALSE(downloadMods(dir.path()));
  EXPECT_EQ(progress().snapshot().Detail, "Все моды на месте");
}

TEST_F(Mods, OnlyContentDecides) {
  std::string kept = addMod("kept.jar", "kept");
  std::string longer = addMod("longer.jar", "longer");
  std::string missing = addMod("missing.jar", "missing");
  ASSERT_FALSE(writeFile(modPath("kept.jar"), kept));
  ASSERT_FALSE(writeFile(modPath("longer.jar"), longer + "extra"));
  struct timespec old[2] = {{1000000, 0}, {1000000, 0}};
  utimensat(AT_FDCWD, modPath("kept.jar").c_str(), old, 0);
  ASSERT_FALSE(writeFile(dir / "players-own.jar", "mine"));

  Error err = downloadMods(dir.path());
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(srv.count("/kept.jar"), 0);
  EXPECT_EQ(srv.count("/longer.jar"), 1);
  EXPECT_EQ(srv.count("/missing.jar"), 1);
  EXPECT_EQ(readFile(modPath("longer.jar")).value, longer);
  EXPECT_EQ(readFile(modPath("missing.jar")).value, missing);
  EXPECT_EQ(readFile(dir / "players-own.jar").value, "mine");
  // Counts are of the work list: two mods, not three.
  EXPECT_EQ(progress().snapshot().Detail, "Скачано 2 из 2 модов · 0 из 0 МБ");
}

TEST_F(Mods, OneOfFiveFailsTheOthersAreFetched) {
  const std::string mb(1048576, 'x');
  for (int i = 0; i < 5; i++) addMod("m" + std::to_string(i) + ".jar", mb + char('0' + i));
  srv.on("/m2.jar", Reply::status(404));
  Error err = downloadMods(dir.path());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "Не скачался мод m2.jar: сервер ответил 404 Not Found");
  EXPECT_EQ(err.cause().text(), "сервер ответил 404 Not Found");
  EXPECT_EQ(srv.count("/m2.jar"), 4);
  for (int i : {0, 1, 3, 4}) EXPECT_TRUE(exists(modPath("m" + std::to_string(i) + ".jar")));
  EXPECT_FALSE(exists(modPath("m2.jar")));
  // Five mods of 1 MiB + 1 byte: the failed one counts for nothing.
  EXPECT_EQ(progress().snapshot().Detail, "Скачано 4 из 5 модов · 4 из 5 МБ");
}

TEST_F(Mods, RetryCountsBytesOnce) {
  std::string body(1572864, 'y');  // 1.5 MiB
  addMod("big.jar", body);
  srv.onNext("/big.jar", Reply::cutShort(body, 1300000));
  Error err = downloadMods(dir.path());
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(srv.count("/big.jar"), 2);
  EXPECT_EQ(progress().snapshot().Detail, "Скачано 1 из 1 модов · 1 из 1 МБ");
  EXPECT_NEAR(progress().snapshot().Percent, 100.0 * 1572864 / 1572865, 1e-9);
}

TEST_F(Mods, AtMostFourAtOnce) {
  for (int i = 0; i < 9; i++) {
    std::string f = "m" + std::to_string(i) + ".jar";
    addMod(f, f);
    srv.on("/" + f, Reply::slow(f, 300ms));
  }
  Error err = downloadMods(dir.path());
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(srv.requests().size(), 9u);
  EXPECT_LE(srv.peakConcurrent(), 4);
  EXPECT_GE(srv.peakConcurrent(), 2);
  EXPECT_EQ(progress().snapshot().Detail, "Скачано 9 из 9 модов · 0 из 0 МБ");
}

// A name from the manifest must stay inside the mods folder; nothing is
// fetched when one doesn't.
TEST_F(Mods, RefusesNamesThatAreNotPlain) {
  const std::string names[] = {"", ".", "..", "../evil.jar", "sub/a.jar", "/abs.jar", "a\\b.jar",
                               std::string("a\0b.jar", 7)};
  for (const auto& bad : names) {
    SCOPED_TRACE(bad);
    currentPack.Mods.clear();
    addMod("good.jar", "good");
    currentPack.Mods.push_back({bad, srv.url("/bad"), sha1Hex("x"), 1});
    Error err = downloadMods(dir.path());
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
  std::string& sum = currentPack.Mods.back().SHA1;
  for (char& c : sum) c = char(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_FALSE(writeFile(modPath("caps.jar"), body));
  Error err = downloadMods(dir.path());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(),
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
  slow404.delay = 150ms;
  srv.on("/early.jar", slow404);            // listed first, fails last
  srv.on("/late.jar", Reply::status(410));  // listed last, fails at once
  Error err = downloadMods(dir.path());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "Не скачался мод late.jar: сервер ответил 410 Gone");
  EXPECT_EQ(srv.count("/early.jar"), 4);
}
