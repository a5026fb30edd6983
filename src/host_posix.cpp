// Child processes on POSIX systems: posix_spawn with only the standard
// descriptors passed on (childfds.h), waitpid for the status.
#include "host.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "childfds.h"

extern char** environ;

namespace {

std::vector<char*> argvOf(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

ProcessResult Host::run(const std::string& dir, const std::string& program,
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

bool Host::spawnDetached(const std::string& program, const std::vector<std::string>& args) {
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

