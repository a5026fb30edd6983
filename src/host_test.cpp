// The real host's child processes, as every system runs them: these tests use
// only POSIX tools (sh, pwd, cat), so they run unchanged on macOS and on Linux
// with either way of closing descriptors (childfds_linux.cpp,
// childfds_posix.cpp).
#include "host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "childfds.h"

namespace {

// A scratch folder of this test's own.
struct Scratch {
  std::string path;
  Scratch() {
    char tmpl[] = "/tmp/host_test.XXXXXX";
    const char* made = mkdtemp(tmpl);
    path = made ? made : "";
  }
  ~Scratch() {
    if (!path.empty()) host().run("", "rm", {"-rf", path}, Capture::StdoutAndStderr);
  }
};

// The child's view of descriptors 3 to 9 (the ones sh can name): the open
// ones, one number a line. A closed one makes the redirection fail, quietly.
const std::vector<std::string> kListOpen = {
    "-c", "for f in 3 4 5 6 7 8 9; do if true 2>/dev/null <&$f; then echo $f; fi; done"};

// The highest descriptor from 3 to 9 that is free, or -1.
int freeLowDescriptor() {
  for (int fd = 9; fd >= 3; fd--) {
    if (fcntl(fd, F_GETFD) < 0) return fd;
  }
  return -1;
}

// Opens /dev/null at a free descriptor from 3 to 9 without close-on-exec, as
// a library or another thread might, and closes it when done.
struct InheritableDescriptor {
  int fd = -1;
  InheritableDescriptor() {
    int want = freeLowDescriptor();
    int got = open("/dev/null", O_RDONLY);
    if (want < 0 || got < 0) return;
    if (got != want) {
      fd = dup2(got, want);
      close(got);
    } else {
      fd = got;
    }
  }
  ~InheritableDescriptor() {
    if (fd >= 0) close(fd);
  }
};

std::string realPath(const std::string& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? buf : p;
}

TEST(HostRun, CaptureAndOutcome) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Capture capture;
    std::string output;
    int exitStatus;
  } cases[] = {
      {"both streams in order",
       {"-c", "echo a; echo b >&2; echo c"},
       Capture::StdoutAndStderr,
       "a\nb\nc\n",
       0},
      {"stdout alone", {"-c", "echo a; echo b >&2; echo c"}, Capture::StdoutOnly, "a\nc\n", 0},
      {"exit status kept with the output", {"-c", "echo x; exit 7"}, Capture::StdoutOnly, "x\n", 7},
      {"killed by a signal", {"-c", "echo y; kill -9 $$"}, Capture::StdoutOnly, "y\n", -1},
  };
  for (const auto& c : cases) {
    ProcessResult r = host().run("", "sh", c.args, c.capture);
    EXPECT_EQ(r.output, c.output) << c.what;
    EXPECT_EQ(r.exitStatus, c.exitStatus) << c.what;
    EXPECT_EQ(bool(r.err), c.exitStatus != 0) << c.what;
  }
  ProcessResult missing =
      host().run("", "brisvaldine-no-such-program", {}, Capture::StdoutAndStderr);
  EXPECT_TRUE(missing.err);
  EXPECT_EQ(missing.exitStatus, -1);
}

TEST(HostRun, WorkingFolder) {
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  ProcessResult r = host().run(dir.path, "pwd", {"-P"}, Capture::StdoutOnly);
  EXPECT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.output, realPath(dir.path) + "\n");
}

TEST(HostRun, InputIsTheNullDevice) {
  // Our own standard input has something to read; the child must not see it.
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(write(in[1], "ours\n", 5), 5);
  close(in[1]);
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  dup2(in[0], 0);
  close(in[0]);
  ProcessResult r = host().run("", "sh", {"-c", "cat; echo end"}, Capture::StdoutOnly);
  dup2(saved, 0);
  close(saved);
  EXPECT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.output, "end\n");
}

TEST(HostRun, NoDescriptorOfOursReachesTheChild) {
  InheritableDescriptor stray;
  ASSERT_GE(stray.fd, 3) << "no free descriptor from 3 to 9";
  for (Capture capture : {Capture::StdoutOnly, Capture::StdoutAndStderr}) {
    ProcessResult r = host().run("", "sh", kListOpen, capture);
    EXPECT_FALSE(r.err) << r.err.text();
    EXPECT_EQ(r.output, "") << "descriptor " << stray.fd << " was left open";
  }
}

TEST(HostRun, DetachedChildGetsNoDescriptorOfOurs) {
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  InheritableDescriptor stray;
  ASSERT_GE(stray.fd, 3) << "no free descriptor from 3 to 9";
  // The detached child's output goes nowhere, so it writes its answer to a
  // file and renames it into place when complete.
  std::string answer = dir.path + "/open";
  std::vector<std::string> args = kListOpen;
  args[1] += " > \"$0.part\"; mv \"$0.part\" \"$0\"";
  args.push_back(answer);
  ASSERT_TRUE(host().spawnDetached("sh", args));
  // Waits for the answer; a child that never writes it fails below.
  for (int i = 0; i < 300 && access(answer.c_str(), F_OK) != 0; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream f(answer);
  ASSERT_TRUE(f.good()) << "the detached child left no answer";
  std::stringstream text;
  text << f.rdbuf();
  EXPECT_EQ(text.str(), "") << "descriptor " << stray.fd << " was left open";
}

TEST(ChildFds, PipeEndsCloseOnExec) {
  int fds[2];
  ASSERT_FALSE(openPipe(fds, "test"));
  for (int fd : fds) {
    int flags = fcntl(fd, F_GETFD);
    EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC)) << "descriptor " << fd;
  }
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  char c = 0;
  EXPECT_EQ(read(fds[0], &c, 1), 1);
  EXPECT_EQ(c, 'x');
  close(fds[0]);
  close(fds[1]);
}

// The environment and the home folder come from the process itself.
TEST(HostMachine, EnvironmentAndHome) {
  std::string home = host().env("HOME");
  ASSERT_EQ(setenv("BRISVALDINE_HOST_TEST", "a b", 1), 0);
  EXPECT_EQ(host().env("BRISVALDINE_HOST_TEST"), "a b");
  ASSERT_EQ(unsetenv("BRISVALDINE_HOST_TEST"), 0);
  EXPECT_EQ(host().env("BRISVALDINE_HOST_TEST"), "");

  ASSERT_EQ(setenv("HOME", "/home/someone", 1), 0);
  EXPECT_EQ(host().knownFolder(KnownFolder::Home), "/home/someone");
  // Without HOME the account's own folder stands in.
  ASSERT_EQ(unsetenv("HOME"), 0);
  std::string account = host().knownFolder(KnownFolder::Home);
  if (!home.empty()) setenv("HOME", home.c_str(), 1);
  EXPECT_NE(account, "/home/someone");
}

// What only other systems answer natively is "none" here; the systems' rules
// ask programs instead.
TEST(HostMachine, NoneOfOtherSystemsCalls) {
  for (KnownFolder f :
       {KnownFolder::RoamingAppData, KnownFolder::LocalAppData, KnownFolder::ProgramFiles}) {
    EXPECT_EQ(host().knownFolder(f), "");
  }
  EXPECT_EQ(host().registryValue(RegistryRoot::CurrentUser, "Software\\Mojang", "x"), std::nullopt);
  EXPECT_TRUE(host().registrySubkeys(RegistryRoot::LocalMachine, "SOFTWARE").empty());
  EXPECT_TRUE(host().processes().err);
  EXPECT_FALSE(host().shellOpen("/tmp"));
  EXPECT_FALSE(host().alert("t", "m"));
}

}  // namespace
