#include "download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "digest.h"
#include "fsutil.h"
#include "http.h"
#include "log.h"
#include "testsupport_host.h"
#include "testsupport_httpserver.h"
#include "testsupport_paths.h"

namespace {

using namespace std::chrono_literals;

const std::string kBody = "mod bytes \x01\x02\x03 and more";
const std::string kBodySHA1 = "8410aca8928ab4cfab981bcb6a429f2497a6d552";

// Points the logger at a file for the test and reads it back.
struct LogCapture {
  TempDir dir;
  FILE* f;
  LogCapture() : f(fopen((dir / "log").c_str(), "w+b")) { logToFile(f); }
  ~LogCapture() {
    logDiscard();
    fclose(f);
  }
  std::string text() { return readFile(dir / "log").value; }
};

class Download : public ::testing::Test {
 protected:
  // The run's User-Agent, with an idle guard of a second.
  HttpAgent agent{"brisvaldine-installer/1.0.2", 1s};
  FakeHost fakeHost;  // records the retry pauses instead of sleeping through them
  TestHttpServer srv;
  TempDir dir;
};

struct Call {
  int64_t received, total;
};

}  // namespace

TEST(DownloadSHA, SumOfTestBody) {
  // Guards the constant the other tests rely on.
  TempDir d;
  ASSERT_FALSE(writeFile(d / "f", kBody));
  EXPECT_EQ(fileSHA1(d / "f").value, kBodySHA1);
}

TEST(FileSHA1, EmptyAndMissing) {
  TempDir d;
  ASSERT_FALSE(writeFile(d / "empty", ""));
  auto r = fileSHA1(d / "empty");
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.value, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  auto m = fileSHA1(d / "missing");
  EXPECT_TRUE(m.err);
  EXPECT_EQ(m.value, "");
}

// One attempt that fails: the target keeps its old contents and no ".part"
// is left behind.
TEST_F(Download, OneAttemptFailures) {
  struct Case {
    const char* name;
    Reply reply;
    std::string sha1;
    std::string error;  // the whole text, or when partial a part of it ("a|b": either)
    bool partial;
  };
  const Case cases[] = {
      {"404", Reply::status(404, "nope"), "", "сервер ответил 404 Not Found", false},
      {"500 without body", Reply::status(500), "", "сервер ответил 500 Internal Server Error",
       false},
      {"204", Reply::status(204), "", "сервер ответил 204 No Content", false},
      {"206", Reply::status(206, kBody), "", "сервер ответил 206 Partial Content", false},
      {"wrong bytes", Reply::ok("other bytes"), kBodySHA1,
       "файл повреждён при скачивании (не совпала контрольная сумма)", false},
      {"sum in capitals", Reply::ok(kBody), "8410ACA8928AB4CFAB981BCB6A429F2497A6D552",
       "файл повреждён при скачивании (не совпала контрольная сумма)", false},
      {"sha-256 length", Reply::ok(kBody), kBodySHA1 + "000000000000000000000000",
       "файл повреждён при скачивании (не совпала контрольная сумма)", false},
      {"cut short with length", Reply::cutShort(kBody, 5, true), "", "transfer closed", true},
      {"cut short chunked", Reply::cutShort(kBody, 5, false), "",
       "transfer closed with outstanding read data remaining", true},
      // What curl reads first: the end of the stream, or the reset itself.
      {"reset", Reply::reset(kBody, 5), "",
       "transfer closed with 17 bytes remaining to read|Connection reset by peer", true},
      {"stall", Reply::stall(kBody, 5, 20s), "", "сервер не присылает данных", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = "/case" + std::to_string(&c - cases);
    srv.on(path, c.reply);
    std::string target = dir / "target.jar";
    ASSERT_FALSE(writeFile(target, "old"));
    std::vector<Call> calls;
    Error err = downloadOnce(agent, srv.url(path), target, c.sha1, [&](int64_t r, int64_t t) {
      calls.push_back({r, t});
    });
    ASSERT_TRUE(err);
    if (c.partial) {
      bool found = false;
      for (size_t at = 0; at <= c.error.size();) {
        size_t bar = std::min(c.error.find('|', at), c.error.size());
        std::string part = c.error.substr(at, bar - at);
        ASSERT_FALSE(part.empty()) << "a row that any error would meet";
        found = found || err.text().find(part) != std::string::npos;
        at = bar + 1;
      }
      EXPECT_TRUE(found) << err.text();
    } else {
      EXPECT_EQ(err.text(), c.error);
    }
    EXPECT_EQ(readFile(target).value, "old");
    EXPECT_FALSE(exists(target + ".part"));
  }
}

// A write that fails (the disk is full) ends the attempt with the file
// system's words and leaves no ".part": the old target stays, and the space
// the partial file held is given back.
TEST_F(Download, FailedWriteLeavesNoPart) {
  SKIP_WITHOUT_POSIX("/dev/full to fail every write");
  srv.on("/m.jar", Reply::ok(std::string(200000, 'm')));
  std::string target = dir / "m.jar";
  ASSERT_FALSE(writeFile(target, "old"));
  // Every write into the ".part" fails as on a full disk.
  ASSERT_TRUE(makeSymlink("/dev/full", target + ".part"));
  Error err = downloadOnce(agent, srv.url("/m.jar"), target, "", [](int64_t, int64_t) {});
  ASSERT_TRUE(err);
  EXPECT_NE(err.text().find("No space left on device"), std::string::npos) << err.text();
  EXPECT_EQ(readFile(target).value, "old");
  EXPECT_FALSE(exists(target + ".part") || isLink(target + ".part")) << "the .part is left behind";
}

TEST_F(Download, Successes) {
  struct Case {
    const char* name;
    Reply reply;
    std::string sha1;
    int64_t announced;  // second argument of every progress call
  };
  const Case cases[] = {
      {"whole with sum", Reply::ok(kBody), kBodySHA1, int64_t(kBody.size())},
      {"empty sum takes any body", Reply::ok(kBody), "", int64_t(kBody.size())},
      {"no announced length", Reply::chunked(kBody), kBodySHA1, -1},
      // Longer in all than the idle limit, but never a second without a byte.
      {"trickle", Reply::trickle(kBody.substr(0, 6), 300ms), "", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = "/case" + std::to_string(&c - cases);
    srv.on(path, c.reply);
    std::string target = dir / "target.jar";
    ASSERT_FALSE(writeFile(target, "old"));
    std::vector<Call> calls;
    Error err = download(agent, srv.url(path), target, c.sha1, [&](int64_t r, int64_t t) {
      calls.push_back({r, t});
    });
    ASSERT_FALSE(err) << err.text();
    EXPECT_EQ(readFile(target).value, c.reply.body);
    EXPECT_FALSE(exists(target + ".part"));
    ASSERT_FALSE(calls.empty());
    for (const auto& call : calls) EXPECT_EQ(call.total, c.announced);
    EXPECT_EQ(calls.back().received, int64_t(c.reply.body.size()));
  }
  EXPECT_TRUE(fakeHost.sleeps().empty());
}

TEST_F(Download, NewFileModeAndUserAgent) {
  srv.on("/f", Reply::ok(kBody));
  mode_t old = umask(022);
  Error err = download(agent, srv.url("/f"), dir / "f", "", [](int64_t, int64_t) {});
  umask(old);
  ASSERT_FALSE(err) << err.text();
  struct stat st;
  ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
  if (onPosix()) {  // Windows has no permission bits
    EXPECT_EQ(st.st_mode & 0777, 0644u);
  }
  auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("User-Agent"), "brisvaldine-installer/1.0.2");
}

TEST_F(Download, Redirects) {
  // A chain of nine is followed; a tenth redirect in a row, or a loop, fails.
  for (int i = 1; i <= 10; i++)
    srv.on("/r" + std::to_string(i), Reply::redirect("/r" + std::to_string(i + 1)));
  srv.on("/r10", Reply::ok(kBody));
  srv.on("/loop", Reply::redirect("/loop"));
  EXPECT_FALSE(downloadOnce(agent, srv.url("/r1"), dir / "a", kBodySHA1, [](int64_t, int64_t) {}));
  EXPECT_EQ(readFile(dir / "a").value, kBody);
  srv.on("/r0", Reply::redirect("/r1"));
  EXPECT_TRUE(downloadOnce(agent, srv.url("/r0"), dir / "b", "", [](int64_t, int64_t) {}));
  EXPECT_TRUE(downloadOnce(agent, srv.url("/loop"), dir / "c", "", [](int64_t, int64_t) {}));
  EXPECT_FALSE(exists(dir / "b") || exists(dir / "c"));
}

TEST_F(Download, BadAddressesFail) {
  for (std::string url : {"not a url", "ftp://127.0.0.1/x", "http://127.0.0.1:1/x"}) {
    SCOPED_TRACE(url);
    Error err = downloadOnce(agent, url, dir / "x", "", [](int64_t, int64_t) {});
    EXPECT_TRUE(err);
    EXPECT_FALSE(err.text().empty());
  }
}

TEST_F(Download, FailsOnceThenSucceeds) {
  LogCapture log;
  srv.onNext("/m.jar", Reply::cutShort(kBody, 10));
  srv.on("/m.jar", Reply::ok(kBody));
  std::vector<Call> calls;
  Error err =
      download(agent, srv.url("/m.jar"), dir / "m.jar", kBodySHA1, [&](int64_t r, int64_t t) {
        calls.push_back({r, t});
      });
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(fakeHost.sleeps(), std::vector<std::chrono::milliseconds>{2s});
  // The failed attempt counted its 10 bytes; (0, 0) takes them back.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0].received, 10);
  EXPECT_EQ(calls[1].received, 0);
  EXPECT_EQ(calls[1].total, 0);
  EXPECT_EQ(calls.back().received, int64_t(kBody.size()));
  std::string text = log.text();
  EXPECT_NE(text.find("попытка 1 " + srv.url("/m.jar") + ": "), std::string::npos) << text;
  EXPECT_EQ(text.find("попытка 2"), std::string::npos);
  EXPECT_EQ(srv.count("/m.jar"), 2);
}

TEST_F(Download, WrongSumFailsAllFourAttempts) {
  srv.on("/m.jar", Reply::ok("tampered"));
  ASSERT_FALSE(writeFile(dir / "m.jar", "old"));
  int resets = 0;
  Error err =
      download(agent, srv.url("/m.jar"), dir / "m.jar", kBodySHA1, [&](int64_t r, int64_t t) {
        if (r == 0 && t == 0) resets++;
      });
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "файл повреждён при скачивании (не совпала контрольная сумма)");
  EXPECT_EQ(srv.count("/m.jar"), 4);
  EXPECT_EQ(resets, 3);
  EXPECT_EQ(fakeHost.sleeps(), (std::vector<std::chrono::milliseconds>{2s, 3s, 4s}));
  EXPECT_EQ(readFile(dir / "m.jar").value, "old");
}

// The one test at the real pauses: 2 + 3 + 4 seconds.
TEST(DownloadRealPauses, NotFoundEveryAttempt) {
  HttpAgent agent{"brisvaldine-installer/1.0.2"};
  TestHttpServer srv;
  TempDir dir;
  LogCapture log;
  ASSERT_FALSE(writeFile(dir / "m.jar", "old"));
  auto start = std::chrono::steady_clock::now();
  Error err = download(agent, srv.url("/missing.jar"), dir / "m.jar", "", [](int64_t, int64_t) {});
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "сервер ответил 404 Not Found");
  EXPECT_GE(took, 9s);
  EXPECT_EQ(srv.count("/missing.jar"), 4);
  EXPECT_EQ(readFile(dir / "m.jar").value, "old");
  EXPECT_FALSE(exists(dir / "m.jar.part"));
  std::string text = log.text();
  for (int n = 1; n <= 4; n++) {
    std::string line = "попытка " + std::to_string(n) + " " + srv.url("/missing.jar") +
                       ": сервер ответил 404 Not Found\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
  }
}

// The status counts once the final response's headers are in: a refusal
// whose body never comes fails with the status, not with the stall guard or
// the transfer's own error, and leaves nothing behind.
TEST_F(Download, StatusWithoutABody) {
  struct Case {
    const char* name;
    Reply reply;
    std::string error;
  };
  const Case cases[] = {
      {"503, then silence", Reply::headersThenSilence(503, 20s),
       "сервер ответил 503 Service Unavailable"},
      {"404, then reset", Reply::headersThenReset(404), "сервер ответил 404 Not Found"},
      {"206, then silence", Reply::headersThenSilence(206, 20s),
       "сервер ответил 206 Partial Content"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = "/case" + std::to_string(&c - cases);
    srv.on(path, c.reply);
    srv.on(path + "/moved", Reply::redirect(path));
    for (const std::string& url : {srv.url(path), srv.url(path + "/moved")}) {
      std::string target = dir / "target.jar";
      ASSERT_FALSE(writeFile(target, "old"));
      Error err = downloadOnce(agent, url, target, "", [](int64_t, int64_t) {});
      EXPECT_EQ(err.text(), c.error) << url;
      EXPECT_EQ(readFile(target).value, "old");
      EXPECT_FALSE(exists(target + ".part"));
    }
  }
  // A 200 whose body never comes is a stall of the body.
  srv.on("/silent", Reply::headersThenSilence(200, 20s));
  Error err = downloadOnce(agent, srv.url("/silent"), dir / "t.jar", "", [](int64_t, int64_t) {});
  EXPECT_NE(err.text().find("сервер не присылает данных"), std::string::npos) << err.text();
  EXPECT_FALSE(exists(dir / "t.jar.part"));
}

// The stall guard watches the final response's body only: a site that is
// slow to answer, first or after a redirect (Adoptium sends one to the host
// of the archive), is waited for. The guard is 1 s here.
TEST_F(Download, SlowAnswerAfterARedirectIsWaitedFor) {
  TestHttpServer archive;
  archive.on("/jre.tar.gz", Reply::slow(kBody, 2500ms));
  srv.on("/latest", Reply::redirect(archive.url("/jre.tar.gz")));
  for (const std::string& url : {archive.url("/jre.tar.gz"), srv.url("/latest")}) {
    SCOPED_TRACE(url);
    std::string target = dir / "jre.tar.gz";
    Error err = downloadOnce(agent, url, target, kBodySHA1, [](int64_t, int64_t) {});
    EXPECT_FALSE(err) << err.text();
    EXPECT_EQ(readFile(target).value, kBody);
  }
}
