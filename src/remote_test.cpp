#include "remote.h"

#include <gtest/gtest.h>

#include <regex>

#include "fsutil.h"
#include "host.h"
#include "installer.h"
#include "log.h"
#include "pack.h"
#include "testsupport_host.h"
#include "testsupport_httpserver.h"
#include "testsupport_paths.h"

namespace {

using namespace std::chrono_literals;

const char* kMod =
    R"({"file":"a.jar","url":"https://x/a.jar","sha1":"829d33e71b30e9158d772f5963bb6020f6026d78","size":3})";

std::string manifest(const std::string& fields) {
  return std::string(R"({"installer":2,"id":"brisvaldine","mods":[)") + kMod + "]" +
         (fields.empty() ? "" : "," + fields) + "}";
}

class Remote : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(loadBuiltinPack(in));
    setEnvVar("BRISVALDINE_OFFLINE", std::nullopt);
    setEnvVar("BRISVALDINE_UPDATE_URL", srv.url("/pack/pack.json"));
    logFile = fopen((dir / "log").c_str(), "w+b");
    logToFile(logFile);
    // Room for the 4 MiB answer under ThreadSanitizer on a busy machine; the
    // silent answers wait it out.
    in.tunables.refreshTimeLimit = 3s;
  }
  void TearDown() override {
    logDiscard();
    fclose(logFile);
    setEnvVar("BRISVALDINE_UPDATE_URL", std::nullopt);
    setEnvVar("BRISVALDINE_OFFLINE", std::nullopt);
  }
  std::string log() { return readFile(dir / "log").value; }
  // The log without its time stamps.
  std::string lines() {
    static const std::regex stamp(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
    return std::regex_replace(log(), stamp, "");
  }

  TestHttpServer srv;
  TempDir dir;
  FILE* logFile = nullptr;
  Installer in;
};

}  // namespace

TEST_F(Remote, SiteAnswers) {
  const std::string big4MiB = [] {
    std::string head = manifest(R"("version":"1.0.2","name":")");
    std::string doc = head + std::string(kRemoteMaxBytes - head.size() - 2, 'n') + "\"}";
    return doc;
  }();
  struct Case {
    const char* name;
    Reply reply;
    std::string log;  // "" for none; otherwise a prefix of the one line
    bool replaced;    // the site's manifest is in force afterwards
    bool needNew = false;
  };
  const Case cases[] = {
      {"404", Reply::status(404), "pack.json с сайта: 404 Not Found\n", false},
      {"503 with body", Reply::status(503, manifest(R"("version":"9")")),
       "pack.json с сайта: 503 Service Unavailable\n", false},
      {"not json", Reply::ok("<html>oops</html>"), "pack.json с сайта битый: ", false},
      {"no version", Reply::ok(manifest("")), "pack.json с сайта битый: <nil>\n", false},
      {"no mods", Reply::ok(R"({"version":"1.0.2","id":"brisvaldine"})"),
       "pack.json с сайта битый: <nil>\n", false},
      {"installer 3", Reply::ok(manifest(R"("version":"2.0.0","installer":3)")), "", false, true},
      {"installer 3 without version", Reply::ok(manifest(R"("installer":3)")),
       "pack.json с сайта битый: <nil>\n", false},
      {"same version", Reply::ok(manifest(R"("version":"1.0.2")")), "", true},
      {"new version", Reply::ok(manifest(R"("version":"1.1.0")")),
       "на сайте версия 1.1.0 (вшита 1.0.2) — ставлю её\n", true},
      {"value then junk", Reply::ok(manifest(R"("version":"1.0.2")") + "\n<garbage>"), "", true},
      {"exactly 4 MiB", Reply::ok(big4MiB), "", true},
      {"value ends after 4 MiB", Reply::ok(big4MiB.substr(0, big4MiB.size() - 2) + "n\"}"),
       "pack.json с сайта битый: ", false},
      {"redirect", Reply::redirect("/moved.json"), "на сайте версия 7 (вшита 1.0.2) — ставлю её\n",
       true},
      {"id is a path", Reply::ok(manifest(R"("version":"1.0.2","id":"../x")")),
       "pack.json с сайта битый: ", false},
      {"id with backslash", Reply::ok(manifest(R"("version":"1.0.2","id":"a\\b")")),
       "pack.json с сайта битый: ", false},
      {"id empty", Reply::ok(manifest(R"("version":"1.0.2","id":"")")),
       "pack.json с сайта битый: ", false},
      {"id with NUL", Reply::ok(manifest(R"("version":"1.0.2","id":"a\u0000")")),
       "pack.json с сайта битый: ", false},
      {"body stalls", Reply::stall(manifest(R"("version":"1.0.2")"), 20, 10s),
       "pack.json с сайта битый: ", false},
      {"no answer in time", Reply::slow(manifest(R"("version":"1.0.2")"), 10s),
       "pack.json с сайта: ", false},
      // The status counts once the final response's headers are in, whatever
      // the body does afterwards: no body at all, a silence or a reset.
      {"404, then reset", Reply::headersThenReset(404), "pack.json с сайта: 404 Not Found\n",
       false},
      {"503, then silence", Reply::headersThenSilence(503, 10s),
       "pack.json с сайта: 503 Service Unavailable\n", false},
      {"200, then silence", Reply::headersThenSilence(200, 10s),
       "pack.json с сайта битый: ", false},
      {"200, then reset", Reply::headersThenReset(200), "pack.json с сайта битый: ", false},
      // A manifest that asks for a newer installer wins over the checks of
      // the names it gives: the player must hear about the new installer.
      {"installer 3, id a path",
       Reply::ok(manifest(R"("version":"2.0.0","installer":3,"id":"../x")")), "", false, true},
      {"installer 3, id empty", Reply::ok(manifest(R"("version":"2.0.0","installer":3,"id":"")")),
       "", false, true},
      {"installer 3, neoforge a path",
       Reply::ok(manifest(R"("version":"2.0.0","installer":3,"neoforge":"a/b")")), "", false, true},
      {"installer 3, versionName ..",
       Reply::ok(manifest(R"("version":"2.0.0","installer":3,"versionName":"..")")), "", false,
       true},
      {"installer 3, mod file a path",
       Reply::ok(
           R"({"installer":3,"id":"brisvaldine","version":"2.0.0","mods":[{"file":"../../x.jar"}]})"),
       "", false, true},
  };
  srv.on("/moved.json", Reply::ok(manifest(R"("version":"7")")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(loadBuiltinPack(in));
    in.needNewInstaller = false;
    ASSERT_TRUE(truncateFile(logFile));
    srv.on("/pack/pack.json", c.reply);

    loadRemote(in);

    std::string got = lines();
    if (c.log.empty()) {
      EXPECT_EQ(got, "");
    } else {
      EXPECT_EQ(got.compare(0, c.log.size(), c.log), 0) << got;
      EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 1) << got;
    }
    EXPECT_EQ(in.needNewInstaller, c.needNew);
    // The site's manifest names no server: in force, the server is empty.
    EXPECT_EQ(in.pack.Server.empty(), c.replaced);
    if (!c.replaced) {
      EXPECT_EQ(in.pack.Mods.size(), 59u);
      EXPECT_EQ(in.pack.Version, "1.0.2");
    }
  }
}

TEST_F(Remote, Request) {
  std::tm tm{};
  tm.tm_year = 125, tm.tm_mon = 5, tm.tm_mday = 1, tm.tm_hour = 7, tm.tm_min = 5, tm.tm_sec = 9;
  tm.tm_isdst = -1;
  srv.on("/pack/pack.json", Reply::ok(manifest(R"("version":"1.0.2")")));
  {
    FakeHost clock;
    clock.setNow(std::chrono::system_clock::from_time_t(mktime(&tm)));
    // (cpp-httplib refuses a second "?" in the target, so the case of a base
    // address that already holds a query can't be shown here.)
    loadRemote(in);
  }
  auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 1u) << log();
  EXPECT_EQ(reqs[0].target, "/pack/pack.json?t=070509");
  EXPECT_EQ(reqs[0].header("Cache-Control"), "no-cache");
  EXPECT_EQ(reqs[0].header("User-Agent"), "brisvaldine-installer/1.0.2");
}

TEST_F(Remote, NoRequestAtAll) {
  srv.on("/pack/pack.json", Reply::ok(manifest(R"("version":"9")")));
  setEnvVar("BRISVALDINE_OFFLINE", "1");
  loadRemote(in);
  setEnvVar("BRISVALDINE_OFFLINE", std::nullopt);
  // Without a built-in address the variable doesn't matter.
  in.pack.UpdateURL = "";
  loadRemote(in);
  EXPECT_TRUE(srv.requests().empty());
  EXPECT_EQ(in.pack.Version, "1.0.2");
  EXPECT_EQ(lines(), "");
  // Any other value of the switch refreshes.
  ASSERT_FALSE(loadBuiltinPack(in));
  setEnvVar("BRISVALDINE_OFFLINE", "yes");
  loadRemote(in);
  EXPECT_EQ(in.pack.Version, "9");
}

TEST_F(Remote, UnusableAddressesKeepTheBuiltIn) {
  for (std::string url : {"::not a url::", "http://127.0.0.1:1/pack.json"}) {
    SCOPED_TRACE(url);
    ASSERT_TRUE(truncateFile(logFile));
    setEnvVar("BRISVALDINE_UPDATE_URL", url);
    loadRemote(in);
    EXPECT_EQ(in.pack.Mods.size(), 59u);
    std::string got = lines();
    EXPECT_EQ(got.rfind("pack.json с сайта: ", 0), 0u) << got;
    EXPECT_NE(got.find("(ставлю вшитую версию 1.0.2)\n"), std::string::npos) << got;
  }
}

// At the real 5-second limit, a site that never answers delays start-up by
// about that much, not by the site's 20 s.
TEST_F(Remote, RealTimeLimit) {
  in.tunables.refreshTimeLimit = 5s;
  srv.on("/pack/pack.json", Reply::slow(manifest(R"("version":"9")"), 20s));
  auto start = std::chrono::steady_clock::now();
  loadRemote(in);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 4900ms);
  // Well short of the site's 20 s: the limit, not the site, ended the wait
  // (with room for a slow machine under a sanitizer).
  EXPECT_LT(took, 10s);
  EXPECT_EQ(in.pack.Version, "1.0.2");
}
