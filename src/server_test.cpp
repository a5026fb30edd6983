/*
 * Tests the control server, first its token and mode parsing by direct calls, then the server
 * itself over loopback HTTP. The fixture starts a server for each test on a port the system picks
 * and puts a replaceable callback in place of the install run. Refusals are judged by more than
 * the 403 answer: the quit watch's last-call time, its queue and the progress tracker must all be
 * untouched. Installs run on detached threads, so tests meet them through the tracker, atomics and
 * a promise.
 */
#include "server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "assets.h"
#include "fsutil.h"
#include "jsonio.h"
#include "pack.h"
#include "host.h"
#include "progress.h"
#include "quit.h"
#include "testsupport_control.h"
#include "testsupport_host.h"
#include "testsupport_paths.h"
#include "testsupport_sockets.h"

namespace {

using namespace std::chrono_literals;

TEST(Token, IsThirtyTwoLowerCaseHexDigitsAndFresh) {
  Result<std::string> a = newToken(), b = newToken();
  ASSERT_FALSE(a.err);
  EXPECT_TRUE(std::regex_match(a.value, std::regex("[0-9a-f]{32}")));
  EXPECT_NE(a.value, b.value);
}

// Keys that differ only in case are separate members, and the last one read wins: "mode":"a" then
// "MODE":"b" gives "b". That needs the parser to keep document order, since in byte order "MODE"
// comes first and "a" would win. A null is skipped, while a number makes the whole answer empty.
TEST(ModeFromBody, KeyInAnyCaseValueExact) {
  struct Case {
    const char* body;
    const char* mode;
  } cases[] = {
      {R"({"mode":"official"})", "official"},
      {R"({"MoDe":"tlauncher"})", "tlauncher"},
      {R"({"mode":"Official"})", "Official"},
      {R"({"mode":"official"} trailing)", "official"},
      {R"({"mode":"a","MODE":"b"})", "b"},
      {R"({"mode":null})", ""},
      {R"({"mode":1})", ""},
      {R"({"modes":"official"})", ""},
      {R"(["official"])", ""},
      {R"("official")", ""},
      {"official", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(modeFromBody(c.body), c.mode) << c.body;
}

// The server inside the test process, with its install run replaced.
class ServerInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    quiet.detachedStarts(false);
    // The callback looks up runs when an install starts, so a test may replace it after SetUp, but
    // must do so before it sends the install.
    Result<ControlServer> s =
        startControlServer(in, [this](const ModeChoice& mode) { runs(mode); });
    ASSERT_FALSE(s.err) << s.err.text();
    srv = s.value;
  }
  void TearDown() override { stopControlServer(srv); }
  httplib::Client client() { return httplib::Client("127.0.0.1", srv.port); }

  // Every child program fails to start: the launcher and log routes reach no
  // real program from the tests.
  FakeHost quiet;
  // Never destroyed, as the server's tasks may still read it.
  Installer& in = *new Installer;
  ControlServer srv;
  // An admitted run has to call finish(), or the tracker would go on counting it as running.
  std::function<void(const ModeChoice&)> runs = [this](const ModeChoice&) {
    in.progress.finish(Error::make("прервано тестом"), "");
  };
};

TEST_F(ServerInProcess, GateRefusesWithoutTheTokenAndChangesNothing) {
  bool started = false;
  runs = [&](const ModeChoice&) { started = true; };
  // The gate stores the time only after the token has matched, so this made-up value survives as
  // long as each request is refused.
  srv.quit->lastCall.store(12345);
  // The empty entry sends no header at all. The last one holds the whole token plus one character,
  // 33 in all, and fails on length.
  const std::string wrong[] = {"", "abc", nearMiss(srv.token), srv.token + "0"};
  for (const char* path : apiPaths) {
    for (const std::string& token : wrong) {
      auto cli = client();
      httplib::Headers h;
      if (!token.empty()) h = tokenHeader(token);
      auto res = cli.Post(path, h, R"({"mode":"official"})", "application/json");
      ASSERT_TRUE(res) << path;
      EXPECT_EQ(res->status, 403) << path << " " << token;
      EXPECT_EQ(res->body, "forbidden\n");
      EXPECT_EQ(res->get_header_value("Content-Type"), kTextType);
    }
  }
  EXPECT_EQ(srv.quit->lastCall.load(), 12345);
  EXPECT_FALSE(started);
  EXPECT_FALSE(in.progress.running());
  // An accepted quit would signal about 150 ms after its answer, so this wait is long enough to
  // see one.
  EXPECT_FALSE(srv.quit->queue.waitFor(300ms));

  auto res = client().Get("/api/progress", tokenHeader(srv.token));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(srv.quit->lastCall.load(), std::chrono::system_clock::to_time_t(quiet.now()));
}

TEST_F(ServerInProcess, GetAndPostOnEveryRoute) {
  struct Case {
    const char* path;
    int status;
    const char* body;  // nullptr: a JSON record and a line feed
  } cases[] = {
      {"/api/state", 200, nullptr},
      {"/api/progress", 200, nullptr},
      {"/api/install", 400, "bad mode\n"},  // no body, so no mode
      {"/api/close-launcher", 200, R"({"ok":true})"},
      {"/api/open-launcher", 200, "{\"ok\":false}\n"},
      {"/api/open-log", 200, R"({"ok":true})"},
      {"/api/quit", 200, R"({"ok":true})"},
  };
  for (const auto& c : cases) {
    for (bool post : {false, true}) {
      auto cli = client();
      auto res = post ? cli.Post(c.path, tokenHeader(srv.token), "", "application/json")
                      : cli.Get(c.path, tokenHeader(srv.token));
      ASSERT_TRUE(res) << c.path;
      EXPECT_EQ(res->status, c.status) << c.path << (post ? " POST" : " GET");
      if (c.body) {
        EXPECT_EQ(res->body, c.body) << c.path;
      } else {
        // On an empty body size() - 1 wraps round to npos, which is also what find returns, so the
        // next check would pass without this one.
        ASSERT_FALSE(res->body.empty());
        EXPECT_EQ(res->body.find('\n'), res->body.size() - 1) << c.path;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
      }
      if (c.status == 400) {
        EXPECT_EQ(res->get_header_value("Content-Type"), kTextType);
      }
    }
  }
  // Both quit requests have signalled by now (150 ms after each answer); the
  // queue kept one of the two.
  std::this_thread::sleep_for(600ms);
  // The first call takes the waiting signal; the second shows there was no other.
  EXPECT_TRUE(srv.quit->queue.waitFor(0ms));
  EXPECT_FALSE(srv.quit->queue.waitFor(0ms));
}

TEST_F(ServerInProcess, FiftySimultaneousInstallsStartOneRun) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> count{0};
  std::string runMode;
  // The run blocks until released. If it could end early, a later request among the fifty would
  // rightly be admitted and the count would exceed one.
  runs = [&](const ModeChoice& mode) {
    EXPECT_EQ(mode.mode, parseInstallMode(mode.name));
    runMode = mode.name;
    count++;
    released.wait();
    in.progress.finish(Error(), "готово");
  };
  std::vector<std::future<httplib::Result>> answers;
  for (int i = 0; i < 50; i++) {
    // Mixing two modes lets the test check that the tracker's mode and the one handed to the run
    // come from the same request.
    std::string body = i % 2 ? R"({"mode":"official"})" : R"({"Mode":"tlauncher"})";
    answers.push_back(std::async(std::launch::async, [this, body] {
      return client().Post("/api/install", tokenHeader(srv.token), body, "application/json");
    }));
  }
  // Requests that find a run going get the same 200 as the one that began it. All answers arrive
  // before the release, so the handler can't be waiting for its run.
  for (auto& a : answers) {
    httplib::Result res = a.get();
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"ok":true})");
  }
  Snapshot s = in.progress.snapshot();
  EXPECT_TRUE(s.Running);
  release.set_value();
  // Waits at most 500 × 10 ms, or 5 s. runMode is a plain string written before finish(), so it is
  // read only once the run is over.
  for (int i = 0; i < 500 && in.progress.running(); i++) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(count.load(), 1);
  EXPECT_EQ(s.Mode, runMode);
  EXPECT_TRUE(in.progress.snapshot().Done);
}

// A request that states no body length has none; it must not wait for the
// connection to close.
TEST_F(ServerInProcess, PostWithoutLengthIsAnsweredAtOnce) {
  // Written by hand because the client library would add a Content-Length to a POST. Without one,
  // the pre-routing handler answers.
  std::string req =
      "POST /api/close-launcher HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Token: " + srv.token + "\r\n\r\n";
  std::string got = rawExchange(srv.port, req, R"({"ok":true})");
  EXPECT_EQ(got.rfind("HTTP/1.1 200", 0), 0u) << got;
  EXPECT_NE(got.find(R"({"ok":true})"), std::string::npos) << got;
}

// A header given twice is ambiguous: whichever copy a proxy or the server
// picks, the request must not pass on the strength of one of them.
TEST(ServerGate, RepeatedOrVariantTokenHeadersAreRefused) {
  FakeHost host;  // no child program starts
  host.detachedStarts(false);
  std::atomic<int> runs{0};
  static Installer& in = *new Installer;  // lives as long as the server's tasks
  Result<ControlServer> s = startControlServer(in, [&](const ModeChoice&) {
    runs++;
    in.progress.finish(Error::make("прервано тестом"), "");
  });
  ASSERT_FALSE(s.err) << s.err.text();
  const std::string token = s.value.token;
  std::string sameLength = token;
  // Always changes the first digit: a token starting with "a" now starts with "b", any other with
  // "a".
  sameLength[0] = sameLength[0] == 'a' ? 'b' : 'a';
  // Header names compare without regard to case, so "X-Token" and "x-token" count as two copies
  // and are refused even though both are right. The last two entries leave the count at zero.
  const std::vector<httplib::Headers> refused = {
      {},
      {{"X-Token", "wrong"}},
      {{"X-Token", sameLength}},
      {{"X-Token", token}, {"X-Token", sameLength}},
      {{"X-Token", sameLength}, {"X-Token", token}},
      {{"X-Token", token}, {"x-token", token}},
      {{"X-Token", " " + token + "x"}},
      {{"X-Tokens", token}},
      {{"Authorization", "Bearer " + token}},
  };
  s.value.quit->lastCall.store(777);
  for (const char* path : apiPaths) {
    for (size_t i = 0; i < refused.size(); i++) {
      for (bool post : {true, false}) {
        httplib::Client cli("127.0.0.1", s.value.port);
        auto res = post ? cli.Post(path, refused[i], R"({"mode":"tlauncher"})", "application/json")
                        : cli.Get(std::string(path) + "?token=" + token, refused[i]);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 403) << path << " headers #" << i << (post ? " POST" : " GET");
        EXPECT_EQ(res->body.find(token), std::string::npos);
      }
    }
  }
  EXPECT_EQ(s.value.quit->lastCall.load(), 777);
  EXPECT_EQ(runs.load(), 0);
  EXPECT_EQ(host.calls().size(), 0u);
  EXPECT_FALSE(in.progress.running());
  EXPECT_FALSE(s.value.quit->queue.waitFor(300ms)) << "a refused quit was queued";
  stopControlServer(s.value);
}

}  // namespace
