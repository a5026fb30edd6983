// The machine on Linux and macOS: children through posix_spawn, the
// environment, the home folder, folder walks without following links, and
// "none" for what only other systems answer natively. The build's own
// system (BRISVALDINE_HOST_SYSTEM, set by CMake) makes it a whole Host.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "childfds.h"
#include "fsutil.h"
#include "host.h"
#include "host_systems.h"

extern char** environ;

namespace {

std::vector<char*> argvOf(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Walks the folder open as fd (it takes the descriptor). Each folder is
// opened by its name inside its parent with O_NOFOLLOW, so no link is ever
// entered, not even one swapped in during the walk.
void walk(int fd, const std::string& dir, int depth, const std::string& name, int maxDepth,
          std::vector<std::string>& out) {
  DIR* d = fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  std::vector<std::string> entries;
  while (struct dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") entries.push_back(std::move(n));
  }
  std::sort(entries.begin(), entries.end());
  for (const auto& n : entries) {
    std::string path = dir == "/" ? "/" + n : dir + "/" + n;
    struct stat st;
    if (fstatat(dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth + 1 >= maxDepth) continue;
      int sub = openat(dirfd(d), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) walk(sub, path, depth + 1, name, maxDepth, out);
    } else if (n == name) {
      out.push_back(path);
    }
  }
  closedir(d);
}

// The machine half; the system half comes from WithSystem.
class PosixHost : public Host {
 public:
  // Every pause is divided by pauseDivisor (the loopback build's tests).
  explicit PosixHost(int pauseDivisor = 1) : pauseDivisor_(pauseDivisor) {}

  ProcessResult run(const std::string& dir, const std::string& program,
                    const std::vector<std::string>& args, Capture capture) override;
  bool spawnDetached(const std::string& program, const std::vector<std::string>& args) override;
  Result<std::thread> startThread(std::function<void()> fn) override;
  std::chrono::system_clock::time_point now() override;
  void sleep(std::chrono::milliseconds d) override;
  std::string env(const std::string& name) override;
  std::string knownFolder(KnownFolder which) override;
  std::string systemPath(const std::string& absolute) override;
  std::vector<std::string> findFiles(const std::string& root, const std::string& name,
                                     int maxDepth) override;
  std::optional<std::string> registryValue(RegistryRoot root, const std::string& key,
                                           const std::string& name) override;
  std::vector<std::string> registrySubkeys(RegistryRoot root, const std::string& key) override;
  Result<std::vector<RunningProcess>> processes() override;
  bool askToClose(int64_t id) override;
  bool shellOpen(const std::string& target) override;
  bool alert(const std::string& title, const std::string& message) override;
  int64_t physicalMemory() override;

 private:
  int pauseDivisor_;
};

}  // namespace

Host& realHost() {
  // Never destroyed: a detached thread may still ask for the time while the
  // process exits.
  static Host* real = new WithSystem<BRISVALDINE_HOST_SYSTEM, PosixHost>;
  return *real;
}

Host& pacedRealHost(int divisor) {
  // Never destroyed, as the real host.
  return *new WithSystem<BRISVALDINE_HOST_SYSTEM, PosixHost>(divisor);
}

ProcessResult PosixHost::run(const std::string& dir, const std::string& program,
                             const std::vector<std::string>& args, Capture capture) {
  ProcessResult r;
  int pipefd[2];
  if (Error err = openPipe(pipefd, program)) {
    r.err = err;
    return r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  if (capture == Capture::StdoutAndStderr) {
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Only stdin, stdout and stderr reach the child, whatever other threads or
  // libraries have open (the control server's listening socket above all).
  Error kept = keepOnlyStandardDescriptors(fa, attr);

  auto argv = argvOf(program, args);
  pid_t pid;
  int rc = kept ? 0 : posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(pipefd[1]);
  if (kept || rc != 0) {
    close(pipefd[0]);
    r.err = kept ? kept : errnoError("exec", program, rc);
    return r;
  }

  char buf[65536];
  for (;;) {
    ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n > 0) {
      r.output.append(buf, size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(pipefd[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    r.exitStatus = WEXITSTATUS(status);
    if (r.exitStatus != 0) r.err = errorf("exit status {}", r.exitStatus);
  } else if (WIFSIGNALED(status)) {
    r.err = errorf("signal: {}", strsignal(WTERMSIG(status)));
  } else {
    r.err = errorf("{}: ended abnormally", program);
  }
  return r;
}

bool PosixHost::spawnDetached(const std::string& program, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  Error kept = keepOnlyStandardDescriptors(fa, attr);
  auto argv = argvOf(program, args);
  pid_t pid;
  int rc = kept ? 0 : posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // The caller learns only that nothing started; a child that would have
  // inherited our descriptors is not started at all.
  if (kept || rc != 0) return false;
  // Reap it in the background so it never lingers as a zombie of ours.
  std::thread([pid] {
    int st;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

Result<std::thread> PosixHost::startThread(std::function<void()> fn) {
  try {
    return {std::thread(std::move(fn)), Error()};
  } catch (const std::exception& e) {  // std::system_error, or std::bad_alloc for its state
    return {std::thread(), errorf("поток не запустился: {}", e.what())};
  }
}

std::chrono::system_clock::time_point PosixHost::now() {
  return std::chrono::system_clock::now();
}

void PosixHost::sleep(std::chrono::milliseconds d) {
  std::this_thread::sleep_for(d / pauseDivisor_);
}

std::string PosixHost::systemPath(const std::string& absolute) {
  return absolute;
}

std::string PosixHost::env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

std::string PosixHost::knownFolder(KnownFolder which) {
  if (which != KnownFolder::Home) return "";
  if (std::string h = env("HOME"); !h.empty()) return h;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return "";
}

std::vector<std::string> PosixHost::findFiles(const std::string& root, const std::string& name,
                                              int maxDepth) {
  std::vector<std::string> out;
  std::string dir = cleanPath(root);
  // The root is no exception: a link in its place is not entered either.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) walk(fd, dir, 0, name, maxDepth, out);
  return out;
}

// No registry, no process list of its own, no shell or alert call: the
// systems' rules run ps, open, xdg-open, zenity and osascript instead.
std::optional<std::string> PosixHost::registryValue(RegistryRoot, const std::string&,
                                                    const std::string&) {
  return std::nullopt;
}

std::vector<std::string> PosixHost::registrySubkeys(RegistryRoot, const std::string&) {
  return {};
}

Result<std::vector<RunningProcess>> PosixHost::processes() {
  return {{}, errorf("the process list is not offered here")};
}

bool PosixHost::askToClose(int64_t) {
  return false;
}

bool PosixHost::shellOpen(const std::string&) {
  return false;
}

bool PosixHost::alert(const std::string&, const std::string&) {
  return false;
}

int64_t PosixHost::physicalMemory() {
  return 0;
}

std::string findOnPath(Host& h, const std::string& name) {
  std::string path = h.env("PATH");
  if (path.empty() || name.empty() || name.find('/') != std::string::npos) return "";
  std::string_view rest = path;
  for (;;) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // Only absolute folders: an empty or relative PATH entry would make the
    // answer depend on whatever folder we happen to run in.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = joinPath({dir, name});
      struct stat st;
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return "";
}
