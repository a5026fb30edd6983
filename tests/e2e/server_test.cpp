// The real program (the loopback build) in browser mode: its control server
// answered over loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "assets.h"
#include "fsutil.h"
#include "jsonio.h"
#include "pack.h"
#include "progress.h"
#include "quit.h"
#include "testsupport_control.h"
#include "testsupport_host.h"
#include "testsupport_paths.h"

namespace {

using namespace std::chrono_literals;

// The real program (the loopback build) in browser mode, sealed like the
// other end-to-end runs: home, data and game folders in a scratch folder, the
// manifest refresh off, a site address where nothing answers, a dead proxy
// for any other host, and an empty folder for PATH, so that an install it
// starts finds no Java, no launcher and nothing to fetch.
class RealInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(makeDirs(dir / "bin"));
    ASSERT_FALSE(makeDirs(dir / "tmp"));
    const std::string dead = "http://127.0.0.1:9";
    // Home, data and temporary folders in this system's words; PATH the
    // empty folder alone.
    std::map<std::string, std::string> folders;
    addUserFolders(folders, dir.path());
    folders["PATH"] = dir / "bin";
    std::vector<std::string> env = {"BRISVALDINE_MC_DIR=" + dir / "mc",
                                    "BRISVALDINE_BROWSER=1",
                                    "BRISVALDINE_OFFLINE=1",
                                    "BRISVALDINE_E2E_SITE=" + dead,
                                    "http_proxy=" + dead,
                                    "https_proxy=" + dead,
                                    "HTTPS_PROXY=" + dead,
                                    "ALL_PROXY=" + dead,
                                    "no_proxy=127.0.0.1",
                                    "NO_PROXY=127.0.0.1"};
    for (const auto& [k, v] : folders) env.push_back(k + "=" + v);
    program = std::make_unique<StartedProgram>(e2eInstallerBinary(), env, dir / "stderr");
    ASSERT_TRUE(program->started());

    std::string line = readStdout('\n');
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/#([0-9a-f]{32}))" + consoleLines("\n"))))
        << line;
    port = std::stoi(m[1]);
    token = m[2];
  }

  // Standard output up to and including stop, or all of it until it closes.
  std::string readStdout(char stop) { return program->read(stop, 10s); }
  // The exit status once the program has ended within limit, or -1.
  int waitExit(std::chrono::milliseconds limit) { return program->waitExit(limit); }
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
  std::unique_ptr<StartedProgram> program;  // killed, if still running, when the test ends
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
      EXPECT_EQ(res->get_header_value("Content-Type"), kTextType);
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
  // launcher never seen running with the game folder set; and the
  // machine's memory as the system tells it, in whole GiB, rounded.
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
  int64_t memTotalKB = totalMemoryKB();
  ASSERT_GT(memTotalKB, 0);
  const int64_t gib = 1024 * 1024;  // in kB
  Json notFound = object({{"found", false}, {"path", ""}});
  Json want = object({{"pack", pack},
                      {"mods", 59},
                      {"sizeMB", 285},
                      {"os", systemName()},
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
    EXPECT_EQ(res->get_header_value("Content-Type"), kTextType);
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
