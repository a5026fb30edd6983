#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "testsupport_host.h"
#include "testsupport_paths.h"

namespace {

using namespace std::chrono_literals;

const char* const apiPaths[] = {
    "/api/state",         "/api/install",  "/api/progress", "/api/close-launcher",
    "/api/open-launcher", "/api/open-log", "/api/quit"};
const char textType[] = "text/plain; charset=utf-8";

httplib::Headers tokenHeader(const std::string& token) {
  return {{"X-Token", token}};
}

// A second token of the same length that differs in its last digit only.
std::string nearMiss(std::string token) {
  token.back() = token.back() == '0' ? '1' : '0';
  return token;
}

TEST(Token, IsThirtyTwoLowerCaseHexDigitsAndFresh) {
  Result<std::string> a = newToken(), b = newToken();
  ASSERT_FALSE(a.err);
  EXPECT_TRUE(std::regex_match(a.value, std::regex("[0-9a-f]{32}")));
  EXPECT_NE(a.value, b.value);
}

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
    Result<ControlServer> s = startControlServer([this](const std::string& mode) { runs(mode); });
    ASSERT_FALSE(s.err) << s.err.text();
    srv = s.value;
  }
  void TearDown() override {
    stopControlServer(srv);
    while (quitQueue.waitFor(0ms)) {
    }
  }
  httplib::Client client() { return httplib::Client("127.0.0.1", srv.port); }

  // Every child program fails to start: the launcher and log routes reach no
  // real program from the tests.
  FakeHost quiet;
  ControlServer srv;
  std::function<void(const std::string&)> runs = [](const std::string&) {
    progress().finish(Error::make("прервано тестом"), "");
  };
};

TEST_F(ServerInProcess, GateRefusesWithoutTheTokenAndChangesNothing) {
  bool started = false;
  runs = [&](const std::string&) { started = true; };
  lastCall.store(12345);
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
      EXPECT_EQ(res->get_header_value("Content-Type"), textType);
    }
  }
  EXPECT_EQ(lastCall.load(), 12345);
  EXPECT_FALSE(started);
  EXPECT_FALSE(progress().running());
  EXPECT_FALSE(quitQueue.waitFor(300ms));

  auto res = client().Get("/api/progress", tokenHeader(srv.token));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(lastCall.load(), std::chrono::system_clock::to_time_t(quiet.now()));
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
        ASSERT_FALSE(res->body.empty());
        EXPECT_EQ(res->body.find('\n'), res->body.size() - 1) << c.path;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
      }
      if (c.status == 400) {
        EXPECT_EQ(res->get_header_value("Content-Type"), textType);
      }
    }
  }
  // Both quit requests have signalled by now (150 ms after each answer); the
  // queue kept one of the two.
  std::this_thread::sleep_for(600ms);
  EXPECT_TRUE(quitQueue.waitFor(0ms));
  EXPECT_FALSE(quitQueue.waitFor(0ms));
}

TEST_F(ServerInProcess, FiftySimultaneousInstallsStartOneRun) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> count{0};
  std::string runMode;
  runs = [&](const std::string& mode) {
    runMode = mode;
    count++;
    released.wait();
    progress().finish(Error(), "готово");
  };
  std::vector<std::future<httplib::Result>> answers;
  for (int i = 0; i < 50; i++) {
    std::string body = i % 2 ? R"({"mode":"official"})" : R"({"Mode":"tlauncher"})";
    answers.push_back(std::async(std::launch::async, [this, body] {
      return client().Post("/api/install", tokenHeader(srv.token), body, "application/json");
    }));
  }
  for (auto& a : answers) {
    httplib::Result res = a.get();
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"ok":true})");
  }
  Snapshot s = progress().snapshot();
  EXPECT_TRUE(s.Running);
  release.set_value();
  for (int i = 0; i < 500 && progress().running(); i++) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(count.load(), 1);
  EXPECT_EQ(s.Mode, runMode);
  EXPECT_TRUE(progress().snapshot().Done);
}

// A request that states no body length has none; it must not wait for the
// connection to close.
TEST_F(ServerInProcess, PostWithoutLengthIsAnsweredAtOnce) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(srv.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  timeval tv{3, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string req =
      "POST /api/close-launcher HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Token: " + srv.token + "\r\n\r\n";
  ASSERT_EQ(write(fd, req.data(), req.size()), ssize_t(req.size()));
  std::string got;
  char buf[1024];
  while (got.find(R"({"ok":true})") == std::string::npos) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  close(fd);
  EXPECT_EQ(got.rfind("HTTP/1.1 200", 0), 0u) << got;
  EXPECT_NE(got.find(R"({"ok":true})"), std::string::npos) << got;
}

// The real program (the loopback build) in browser mode, sealed like the
// other end-to-end runs: home, data and game folders in a scratch folder, the
// manifest refresh off, a site address where nothing answers, a dead proxy
// for any other host, and an empty folder for PATH, so that an install it
// starts finds no Java, no launcher and nothing to fetch.
class RealInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_FALSE(makeDirs(dir / "bin"));
    ASSERT_FALSE(makeDirs(dir / "tmp"));
    const std::string dead = "http://127.0.0.1:9";
    std::vector<std::string> env = {
        "HOME=" + dir / "home", "XDG_DATA_HOME=" + dir / "data", "BRISVALDINE_MC_DIR=" + dir / "mc",
        "TMPDIR=" + dir / "tmp", "PATH=" + dir / "bin", "BRISVALDINE_BROWSER=1",
        "BRISVALDINE_OFFLINE=1", "BRISVALDINE_E2E_SITE=" + dead,
        "http_proxy=" + dead, "https_proxy=" + dead, "HTTPS_PROXY=" + dead, "ALL_PROXY=" + dead,
        "no_proxy=127.0.0.1", "NO_PROXY=127.0.0.1"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = e2eInstallerBinary();
    char* argv[] = {program.data(), nullptr};
    std::string errPath = dir / "stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    ASSERT_EQ(rc, 0);
    stdoutFd = out[0];

    std::string line = readStdout('\n');
    std::smatch m;
    ASSERT_TRUE(
        std::regex_match(line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/#([0-9a-f]{32})\n)")))
        << line;
    port = std::stoi(m[1]);
    token = m[2];
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (stdoutFd >= 0) close(stdoutFd);
  }

  // Standard output up to and including stop, or all of it until it closes.
  std::string readStdout(char stop) {
    std::string s;
    char c;
    pollfd p{stdoutFd, POLLIN, 0};
    while (poll(&p, 1, 10000) > 0 && read(stdoutFd, &c, 1) == 1) {
      s.push_back(c);
      if (c == stop) break;
    }
    return s;
  }
  // The exit status once the program has ended within limit, or -1.
  int waitExit(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int st;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(5ms);
    }
  }
  httplib::Result api(const std::string& path, const std::string& body = "") {
    httplib::Client cli("127.0.0.1", port);
    if (body.empty()) return cli.Get(path, tokenHeader(token));
    return cli.Post(path, tokenHeader(token), body, "application/json");
  }
  std::string progressBytes() {
    auto res = api("/api/progress");
    return res ? res->body : "";
  }
  void waitForRunToEnd() {
    for (int i = 0; i < 500 && progressBytes().find(R"("running":true)") != std::string::npos;
         i++) {
      std::this_thread::sleep_for(10ms);
    }
  }

  TempDir dir;
  pid_t pid = -1;
  int stdoutFd = -1;
  int port = 0;
  std::string token;
};

const char initialProgress[] =
    R"({"running":false,"done":false,"mode":"","steps":["Java","NeoForge","Моды","Настройки","Лаунчер"],)"
    R"("step":0,"percent":0,"detail":"","waiting":"","error":"","message":"","memory":0})"
    "\n";

TEST_F(RealInstaller, PageAndIconNeedNoToken) {
  httplib::Client cli("127.0.0.1", port);
  auto page = cli.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->body, builtinFile("ui/index.html"));

  auto icon = cli.Post("/icon.png", "", "text/plain");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 200);
  EXPECT_EQ(icon->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(icon->body, builtinFile("pack/icon.png"));

  for (const char* path : {"/api/x", "/api", "/pack/pack.json", "/../pack/pack.json"}) {
    auto res = cli.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << path;
  }
}

TEST_F(RealInstaller, WrongTokensAreForbiddenAndChangeNothing) {
  for (const char* path : apiPaths) {
    for (const std::string& wrong : {std::string(), std::string("0123"), nearMiss(token)}) {
      httplib::Client cli("127.0.0.1", port);
      httplib::Headers h;
      if (!wrong.empty()) h = tokenHeader(wrong);
      auto res = cli.Post(path, h, R"({"mode":"official"})", "application/json");
      ASSERT_TRUE(res) << path;
      EXPECT_EQ(res->status, 403) << path;
      EXPECT_EQ(res->body, "forbidden\n");
      EXPECT_EQ(res->get_header_value("Content-Type"), textType);
    }
  }
  EXPECT_EQ(waitExit(400ms), -1) << "a refused quit ended the program";
  EXPECT_EQ(progressBytes(), initialProgress);
}

TEST_F(RealInstaller, StateAndProgressRecords) {
  EXPECT_EQ(progressBytes(), initialProgress);
  auto state = api("/api/state");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, 200);
  EXPECT_EQ(state->get_header_value("Content-Type"), "application/json");
  ASSERT_FALSE(state->body.empty());
  EXPECT_EQ(state->body.front(), '{');
  EXPECT_EQ(state->body.find('\n'), state->body.size() - 1);

  // Every record's keys in order, and their values, all fixed by what the
  // program runs on: the built-in manifest (offline) without its mods, as the
  // source's pack.json gives it; a game folder with no launcher in it; a
  // launcher never seen running with the game folder set; and the memory
  // /proc/meminfo gives, in whole GiB, rounded.
  Json src = parseJson(readFile(sourceDir() + "/pack/pack.json").value).value;
  ASSERT_TRUE(src.is_object());
  using Members = std::vector<std::pair<std::string, Json>>;
  auto object = [](const Members& members) {
    Json o = Json::object();
    for (const auto& [k, v] : members) o[k] = v;
    return o;
  };
  Json pack = object({{"installer", 2},
                      {"versionName", src["versionName"]},
                      {"site", src["site"]},
                      {"updateURL", src["updateURL"]},
                      {"overridesURL", src["overridesURL"]},
                      {"overridesSHA256", src["overridesSHA256"]},
                      {"name", "Брисвальдина"},
                      {"id", "brisvaldine"},
                      {"version", "1.0.2"},
                      {"mc", "1.21.1"},
                      {"neoforge", "21.1.268"},
                      {"server", src["server"]},
                      {"mods", nullptr}});
  int64_t memTotalKB = 0;
  std::istringstream meminfo(readFile("/proc/meminfo").value);
  for (std::string line; std::getline(meminfo, line);) {
    if (line.rfind("MemTotal:", 0) == 0) memTotalKB = std::stoll(line.substr(9));
  }
  ASSERT_GT(memTotalKB, 0);
  const int64_t gib = 1024 * 1024;  // in kB
  Json notFound = object({{"found", false}, {"path", ""}});
  Json want = object({{"pack", pack},
                      {"mods", 59},
                      {"sizeMB", 285},
                      {"os", "linux"},
                      {"official", notFound},
                      {"tlauncher", notFound},
                      {"launcherRunning", false},
                      {"installed", ""},
                      {"memory", (memTotalKB + gib / 2) / gib},
                      {"running", false},
                      {"needNewInstaller", false},
                      {"site", src["site"]}});
  EXPECT_TRUE(src["site"].is_string() && !src["site"].get<std::string>().empty());
  Result<Json> got = parseJson(state->body);
  ASSERT_FALSE(got.err) << state->body;
  EXPECT_EQ(writeJson(got.value), writeJson(want));
  EXPECT_EQ(state->body, writeJson(want) + "\n");
}

TEST_F(RealInstaller, InstallTakesOnlyTheTwoModes) {
  for (const char* body : {R"({"mode":"Official"})", R"({"mode":""})", R"({"launcher":"official"})",
                           "{", "official"}) {
    auto res = api("/api/install", body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << body;
    EXPECT_EQ(res->body, "bad mode\n");
    EXPECT_EQ(res->get_header_value("Content-Type"), textType);
  }
  EXPECT_EQ(progressBytes(), initialProgress);

  auto res = api("/api/install", R"({"Mode":"official"})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"ok":true})");
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  waitForRunToEnd();
  std::string after = progressBytes();
  EXPECT_NE(after.find(R"("running":false)"), std::string::npos) << after;
  EXPECT_NE(after.find(R"("mode":"official")"), std::string::npos) << after;
  EXPECT_EQ(after.find(R"("error":"")"), std::string::npos) << "the run should have ended";
}

TEST_F(RealInstaller, SimultaneousInstallsAllAnswerOk) {
  std::vector<std::future<httplib::Result>> answers;
  for (int i = 0; i < 20; i++) {
    answers.push_back(std::async(
        std::launch::async, [this] { return api("/api/install", R"({"mode":"tlauncher"})"); }));
  }
  for (auto& a : answers) {
    httplib::Result res = a.get();
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"ok":true})");
  }
  waitForRunToEnd();
  EXPECT_NE(progressBytes().find(R"("mode":"tlauncher")"), std::string::npos);
}

TEST_F(RealInstaller, QuitEndsTheProgramAfterTheAnswer) {
  // From before the request: the program can't have had it any earlier.
  auto sent = std::chrono::steady_clock::now();
  auto res = api("/api/quit", "{}");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"ok":true})");
  EXPECT_EQ(waitExit(10s), 0);
  // It waits 150 ms after the answer, for it to reach the page, before going.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 150ms);
  EXPECT_EQ(readStdout('\0'), "") << "nothing after the address";
}

}  // namespace
