// A machine without a display: no window, no browser. The page's address
// must still reach the player, on standard output as with
// BRISVALDINE_BROWSER=1, with one line on standard error saying what to do.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fsutil.h"
#include "testsupport_host.h"
#include "testsupport_paths.h"

namespace {

using namespace std::chrono_literals;

const char kAdvice[] = "Не удалось открыть ни окно, ни браузер: открой этот адрес в браузере.\n";

struct Outcome {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;
};

// Runs the real program in window mode with env (and nothing else of ours:
// no DISPLAY, no WAYLAND_DISPLAY), waits for its first line on standard
// output or for the file opened to appear, ends it through the page's quit
// request, and gives what it wrote.
Outcome runWindowMode(const TempDir& dir, std::vector<std::string> env, const std::string& opened) {
  // Home and data folders in this system's words; the search path is the case's.
  std::map<std::string, std::string> folders;
  addUserFolders(folders, dir.path());
  must(makeDirs(dir / "tmp"));
  for (const auto& [k, v] : folders) {
    if (k != "PATH") env.push_back(k + "=" + v);
  }
  env.insert(env.end(), {"BRISVALDINE_MC_DIR=" + dir / "mc", "BRISVALDINE_OFFLINE=1"});
  Outcome o;
  StartedProgram program(installerBinary(), env, dir / "stderr");
  if (!program.started()) return o;

  // The address: the first line on standard output, or what the stand-in
  // xdg-open was given.
  std::string url;
  for (auto end = std::chrono::steady_clock::now() + 20s;
       url.empty() && !program.closed() && std::chrono::steady_clock::now() < end;) {
    o.out += program.read('\n', 20ms);
    if (!o.out.empty() && o.out.back() == '\n') {
      url = o.out.substr(0, o.out.find_last_not_of("\r\n") + 1);
    } else if (auto got = readFile(opened); got.ok()) {
      url = got.value.substr(0, got.value.find('\n'));
    }
  }
  std::smatch m;
  if (std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/#([0-9a-f]{32}))"))) {
    httplib::Client page("127.0.0.1", std::stoi(m[1]));
    page.Post("/api/quit", {{"X-Token", m[2]}}, "", "application/json");
  }
  // The rest of standard output, to its end when the program ends.
  for (auto end = std::chrono::steady_clock::now() + 20s;
       !program.closed() && std::chrono::steady_clock::now() < end;) {
    o.out += program.read('\0', 100ms);
  }
  // It ends soon after its output does; -1 while it still runs (it is killed below).
  o.status = program.waitExit(program.closed() ? 10s : 0ms);
  program.kill();
  o.err = readFile(dir / "stderr").value;
  return o;
}

struct Case {
  const char* what;
  std::vector<std::string> env;
  bool printed;
  bool advised;
};

void expectOutcome(const TempDir& dir, const std::vector<Case>& cases, const std::string& opened) {
  for (const auto& c : cases) {
    removeAll(opened);
    Outcome o = runWindowMode(dir, c.env, opened);
    EXPECT_EQ(o.status, 0) << c.what << "\n" << o.err;
    if (c.printed) {
      EXPECT_TRUE(std::regex_match(
          o.out, std::regex(R"(http://127\.0\.0\.1:\d+/#[0-9a-f]{32})" + consoleLines("\n"))))
          << c.what << ": " << o.out;
    } else {
      EXPECT_EQ(o.out, "") << c.what;
      EXPECT_TRUE(exists(opened)) << c.what;
    }
    const std::string advise = consoleLines(kAdvice);
    size_t advice = o.err.find(advise);
    EXPECT_EQ(advice != std::string::npos, c.advised) << c.what << ": " << o.err;
    if (c.advised) {
      EXPECT_EQ(o.err.find(advise, advice + 1), std::string::npos) << c.what << ": once";
    }
  }
}

// The real program, as a player starts it with BRISVALDINE_BROWSER=1.
TEST(Headless, AddressOnStandardOutputWhenAsked) {
  TempDir dir;
  std::string bin = dir / "bin";
  ASSERT_FALSE(makeDirs(bin));
  expectOutcome(dir,
                {{"BRISVALDINE_BROWSER=1", {"BRISVALDINE_BROWSER=1", "PATH=" + bin}, true, false}},
                dir / "opened");
}

// The real program, as a player starts it on a machine without a display.
TEST(Headless, AddressOnStandardOutput) {
  SKIP_WITHOUT_POSIX("xdg-open, whose stand-ins here decide whether a browser opens");
  TempDir dir;
  std::string bin = dir / "bin";
  ASSERT_FALSE(makeDirs(bin));
  std::string opened = dir / "opened";
  auto standIn = [&](const std::string& name, const std::string& body) {
    std::string path = dir / name + "/xdg-open";
    ASSERT_FALSE(makeDirs(dir / name));
    ASSERT_FALSE(writeFile(path, "#!/bin/sh\n" + body, 0755));
  };
  standIn("failing", "echo 'xdg-open: no method available for opening' >&2\nexit 3\n");
  standIn("working",
          "echo \"$1\" > '" + opened + ".part'; mv '" + opened + ".part' '" + opened + "'\n");
  // The shell and mv for the stand-ins; the folder first decides xdg-open.
  const std::string system = ":/usr/bin:/bin";
  expectOutcome(
      dir,
      {
          {"BRISVALDINE_BROWSER=1", {"BRISVALDINE_BROWSER=1", "PATH=" + bin + system}, true, false},
          {"xdg-open fails", {"PATH=" + dir / "failing" + system}, true, true},
          {"no xdg-open", {"PATH=" + bin}, true, true},
          {"xdg-open opens it", {"PATH=" + dir / "working" + system}, false, false},
      },
      opened);
}

}  // namespace
