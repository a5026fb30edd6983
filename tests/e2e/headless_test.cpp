// A machine without a display: no window, no browser. The page's address
// must still reach the player, on standard output as with
// BRISVALDINE_BROWSER=1, with one line on standard error saying what to do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
  env.insert(env.end(), {"HOME=" + dir / "home", "XDG_DATA_HOME=" + dir / "data",
                         "BRISVALDINE_MC_DIR=" + dir / "mc", "BRISVALDINE_OFFLINE=1"});
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = installerBinary();
  char* argv[] = {program.data(), nullptr};
  std::string errPath = dir / "stderr";
  int out[2];
  Outcome o;
  if (pipe(out) != 0) return o;
  fcntl(out[0], F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[1]);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return o;
  }

  // The address: the first line on standard output, or what the stand-in
  // xdg-open was given.
  std::string url;
  pollfd p{out[0], POLLIN, 0};
  for (auto end = std::chrono::steady_clock::now() + 20s;
       url.empty() && std::chrono::steady_clock::now() < end;) {
    if (poll(&p, 1, 20) > 0) {
      char c;
      if (read(out[0], &c, 1) != 1) break;
      o.out.push_back(c);
      if (c == '\n') url = o.out.substr(0, o.out.size() - 1);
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
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    o.out.append(buf, size_t(n));
  }
  close(out[0]);
  int st = 0;
  if (waitpid(pid, &st, WNOHANG) != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
  }
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  o.err = readFile(errPath).value;
  return o;
}

// The real program, as a player starts it on a machine without a display.
TEST(Headless, AddressOnStandardOutput) {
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
  struct Case {
    const char* what;
    std::vector<std::string> env;
    bool printed;
    bool advised;
  } cases[] = {
      {"BRISVALDINE_BROWSER=1", {"BRISVALDINE_BROWSER=1", "PATH=" + bin + system}, true, false},
      {"xdg-open fails", {"PATH=" + dir / "failing" + system}, true, true},
      {"no xdg-open", {"PATH=" + bin}, true, true},
      {"xdg-open opens it", {"PATH=" + dir / "working" + system}, false, false},
  };
  for (const auto& c : cases) {
    removeAll(opened);
    Outcome o = runWindowMode(dir, c.env, opened);
    EXPECT_EQ(o.status, 0) << c.what << "\n" << o.err;
    if (c.printed) {
      EXPECT_TRUE(std::regex_match(o.out, std::regex(R"(http://127\.0\.0\.1:\d+/#[0-9a-f]{32}\n)")))
          << c.what << ": " << o.out;
    } else {
      EXPECT_EQ(o.out, "") << c.what;
      EXPECT_TRUE(exists(opened)) << c.what;
    }
    size_t advice = o.err.find(kAdvice);
    EXPECT_EQ(advice != std::string::npos, c.advised) << c.what << ": " << o.err;
    if (c.advised) {
      EXPECT_EQ(o.err.find(kAdvice, advice + 1), std::string::npos) << c.what << ": once";
    }
  }
}

}  // namespace
