// Running programs and setting the environment in tests, the POSIX way.
#include "testsupport_host.h"
#include "testsupport_paths.h"

#include <errno.h>
#include <stdlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <sstream>
#include <thread>

#include "fsutil.h"

// POSIX leaves it to the program to declare environ.
extern char** environ;

namespace {

// Reads fd to its end and closes it, so the caller must not close it again. A read interrupted by
// a signal is retried rather than taken for the end.
std::string readAll(int fd) {
  std::string s;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) s.append(buf, size_t(n));
  }
  close(fd);
  return s;
}

}  // namespace

struct StartedProgram::Impl {
  pid_t pid = -1;
  int out = -1;
  bool closed = false;
};

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& env,
                               const std::string& errPath)
    : impl_(new Impl) {
  int out[2];
  // With O_CLOEXEC the child keeps only the copy that dup2 makes as its descriptor 1; the pipe's
  // original ends close when it starts.
  if (pipe2(out, O_CLOEXEC) != 0) return;
  // envp points into these strings, so they must stay unchanged until posix_spawn returns.
  std::vector<std::string> envStrings = env;
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // Our copy of the write end has to go, or the read end would not see the end of output after the
  // program exits.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return;
  }
  impl_->pid = pid;
  impl_->out = out[0];
}

StartedProgram::~StartedProgram() {
  kill();
  if (impl_->out >= 0) close(impl_->out);
  delete impl_;
}

bool StartedProgram::started() const {
  // The pipe stays open after waitExit or kill has reset pid, so this remains true for a program
  // that has already ended.
  return impl_->pid > 0 || impl_->out >= 0;
}

std::string StartedProgram::read(char stop, std::chrono::milliseconds quiet) {
  std::string s;
  if (impl_->out < 0) return s;
  pollfd p{impl_->out, POLLIN, 0};
  char c;
  // Reads one byte at a time so that nothing after stop is taken from the pipe. The quiet time
  // starts anew with each byte; it does not limit the whole call.
  while (!impl_->closed && poll(&p, 1, int(quiet.count())) > 0) {
    if (::read(impl_->out, &c, 1) != 1) {
      impl_->closed = true;
      break;
    }
    s.push_back(c);
    if (c == stop) break;
  }
  return s;
}

bool StartedProgram::closed() const {
  return impl_->closed;
}

int StartedProgram::waitExit(std::chrono::milliseconds limit) {
  if (impl_->pid <= 0) return -1;
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int st;
    // Once waitpid has collected the program its id may be reused, so pid is reset and a later
    // kill() does nothing. Another waitExit then gives -1. A program ended by SIGKILL (9) gives
    // 128 + 9 = 137.
    if (waitpid(impl_->pid, &st, WNOHANG) == impl_->pid) {
      impl_->pid = -1;
      return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    // Checked after waitpid, so even a limit of 0 looks at the program once.
    if (std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void StartedProgram::kill() {
  if (impl_->pid <= 0) return;
  ::kill(impl_->pid, SIGKILL);
  // Collects the killed program so no zombie is left; its status is dropped, and waitExit gives -1
  // afterwards.
  waitpid(impl_->pid, nullptr, 0);
  impl_->pid = -1;
}

std::vector<std::string> ourEnvironmentWith(const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; e++) {
    const char* eq = std::strchr(*e, '=');
    if (eq) vars[std::string(*e, size_t(eq - *e))] = eq + 1;
  }
  for (const auto& [k, v] : env) {
    if (!k.empty() && k[0] == '-') {
      // {"-JAVA_HOME", ""} removes JAVA_HOME; the value is not looked at. Removing a name that is
      // not set changes nothing.
      vars.erase(k.substr(1));
    } else {
      vars[k] = v;
    }
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env) {
  std::vector<std::string> envStrings = ourEnvironmentWith(env);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings = {program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(outPipe[1]);
  close(errPipe[1]);
  ProgramRun r;
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return r;
  }
  std::string errText;
  // Both pipes must be emptied at the same time: a program that fills the stderr pipe while we
  // wait only for stdout would block, and so would we. errText may be read only after the join.
  std::thread errReader([&] { errText = readAll(errPipe[0]); });
  r.out = readAll(outPipe[0]);
  errReader.join();
  r.err = errText;
  int st = 0;
  // The wait comes after both outputs have ended, so a child of the program that still holds a
  // pipe delays the return.
  waitpid(pid, &st, 0);
  // Unlike waitExit, an end by a signal is reported as plain -1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  // Copied before the change, since setenv may invalidate what getenv returned. old_ stays unset
  // when the variable did not exist, which the destructor tells apart from an empty value.
  if (const char* v = getenv(name)) old_ = v;
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

std::string consoleLines(const std::string& text) {
  return text;
}

std::string folderInTheWayWords() {
  return "Is a directory";
}

std::string systemName() {
  utsname u{};
  if (uname(&u) != 0) return "";
  std::string name = u.sysname;
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

int64_t totalMemoryKB() {
  int64_t kb = 0;
  std::istringstream meminfo(readFile("/proc/meminfo").value);
  for (std::string line; std::getline(meminfo, line);) {
    // "MemTotal:" is 9 characters long; stoll skips the blanks after it and stops before " kB", so
    // "MemTotal:   2048 kB" gives 2048. Without such a line the result stays 0.
    if (line.rfind("MemTotal:", 0) == 0) kb = std::stoll(line.substr(9));
  }
  return kb;
}

bool onPosix() {
  return true;
}

void setEnvVar(const std::string& name, std::optional<std::string> value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

bool truncateFile(FILE* f) {
  // Flushed first so that buffered bytes do not reach the file after it is cut. ftruncate leaves
  // the position alone, so without the rewind the next write would leave a gap of zero bytes.
  fflush(f);
  if (ftruncate(fileno(f), 0) != 0) return false;
  rewind(f);
  return true;
}

void addUserFolders(std::map<std::string, std::string>& env, const std::string& dir) {
  env["HOME"] = dir + "/home";
  env["XDG_DATA_HOME"] = dir + "/data";
  env["PATH"] = dir + "/bin:/usr/bin:/bin";
  env["TMPDIR"] = dir + "/tmp";
}
