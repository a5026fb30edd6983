// The control server against requests that don't hold the token, and the
// token's path through a whole run: it must never leave the page address.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "fsutil.h"
#include "progress.h"
#include "quit.h"
#include "server.h"
#include "testsupport_control.h"
#include "testsupport_fakesite.h"
#include "testsupport_host.h"
#include "testsupport_sandbox.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The real program in browser mode, with every child it may start replaced
// by one that writes down its arguments and environment.
class TokenSecrecy : public ::testing::Test, protected E2ESandbox {};

TEST_F(TokenSecrecy, NeverInTheLogChildrenOrAnswers) {
  site.mods = {{"a.jar", "alpha"}};
  writeFakeSite(site);
  must(makeDirs(gameDir + "/versions"));
  env["BRISVALDINE_BROWSER"] = "1";
  must(makeDirs(dir / "children"));
  const std::multiset<std::string> want = recordingStandIns(*this, dir / "children");

  // Started with stdout on a pipe: the address is its first line.
  std::string errPath = dir / "stderr";
  StartedProgram program(e2eInstallerBinary(), ourEnvironmentWith(env), errPath);
  ASSERT_TRUE(program.started());
  std::string line = program.read('\n', 10s);
  line = line.substr(0, line.find_last_not_of("\r\n") + 1);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/#([0-9a-f]{32}))")))
      << line;
  int port = std::stoi(m[1]);
  std::string token = m[2];

  std::string answers;
  auto api = [&](const std::string& path, const std::string& body) {
    httplib::Client cli("127.0.0.1", port);
    auto res = cli.Post(path, {{"X-Token", token}}, body, "application/json");
    if (!res) return std::string();
    for (const auto& [k, v] : res->headers) answers += k + ": " + v + "\n";
    answers += res->body;
    return res->body;
  };
  api("/api/state", "");
  api("/api/install", R"({"mode":"tlauncher"})");
  for (int i = 0;
       i < 600 && api("/api/progress", "").find(R"("running":true)") != std::string::npos; i++) {
    std::this_thread::sleep_for(50ms);
  }
  std::string last = api("/api/progress", "");
  EXPECT_NE(last.find(R"("done":true)"), std::string::npos) << last;
  EXPECT_NE(last.find(R"("error":"")"), std::string::npos) << last;
  api("/api/close-launcher", "");
  api("/api/open-launcher", R"({"mode":"tlauncher"})");
  api("/api/open-log", "");
  {
    httplib::Client cli("127.0.0.1", port);
    auto page = cli.Get("/");
    ASSERT_TRUE(page);
    answers += page->body;
  }
  api("/api/quit", "");
  if (program.waitExit(10s) < 0) program.kill();
  std::string rest;
  for (int i = 0; i < 6 && !program.closed(); i++) rest += program.read('\0', 10s);

  EXPECT_EQ(answers.find(token), std::string::npos) << "an answer holds the token";
  EXPECT_EQ(rest.find(token), std::string::npos) << "stdout after the address";
  EXPECT_EQ(readFile(errPath).value.find(token), std::string::npos) << "stderr";
  std::string installLog = log();
  EXPECT_NE(installLog.find("Готово"), std::string::npos) << installLog;
  EXPECT_EQ(installLog.find(token), std::string::npos) << "install.log";
  // Every child the run and the requests start, by name. The launcher starts
  // detached: wait for its record.
  std::multiset<std::string> started;
  for (int i = 0; i < 100; i++) {
    started.clear();
    for (const auto& e : fs::directory_iterator(dir / "children")) {
      std::string name = e.path().filename().string();
      started.insert(name.substr(0, name.rfind('.')));
    }
    if (started == want) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(started, want);
  for (const auto& e : fs::directory_iterator(dir / "children")) {
    EXPECT_EQ(readFile(e.path().string()).value.find(token), std::string::npos) << e.path();
  }
  auto files = treeSnapshot(dir.path(), {"site", "children", "stderr"});
  for (const auto& [name, entry] : files) {
    EXPECT_EQ(entry.find(token), std::string::npos) << name;
  }
}

}  // namespace
