// Children where pipe2 and the closefrom spawn action are missing: macOS, and
// any other POSIX system. The pipe gets close-on-exec through fcntl. On macOS
// the spawn flag POSIX_SPAWN_CLOEXEC_DEFAULT closes every descriptor the file
// actions do not name; elsewhere each descriptor that would survive exec gets
// a close action of its own.
#include "childfds.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

Error openPipe(int fds[2], const std::string& program) {
  if (pipe(fds) != 0) return errnoError("pipe", program, errno);
  // A child that another thread starts between pipe() and fcntl() would find
  // both ends open; keepOnlyStandardDescriptors closes them in every child we
  // start, so the gap costs nothing.
  for (int i = 0; i < 2; i++) {
    if (fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) {
      int e = errno;
      close(fds[0]);
      close(fds[1]);
      return errnoError("pipe", program, e);
    }
  }
  return {};
}

#ifdef POSIX_SPAWN_CLOEXEC_DEFAULT

Error keepOnlyStandardDescriptors(posix_spawn_file_actions_t&, posix_spawnattr_t& attr) {
  short flags = 0;
  if (int rc = posix_spawnattr_getflags(&attr, &flags); rc != 0) {
    return errnoError("spawn", "flags", rc);
  }
  if (int rc = posix_spawnattr_setflags(&attr, short(flags | POSIX_SPAWN_CLOEXEC_DEFAULT));
      rc != 0) {
    return errnoError("spawn", "flags", rc);
  }
  return {};
}

#else

namespace {

// The highest descriptor number worth looking at: the limit on open files,
// capped where the limit is unbounded.
int descriptorLimit() {
  long max = sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > (1L << 20)) max = 1L << 20;
  return int(max);
}

// Every open descriptor above 2 without close-on-exec. poll() answers
// POLLNVAL for a closed descriptor, so one call looks at a whole batch
// instead of one fcntl() for each possible number.
std::vector<int> inheritableDescriptors() {
  constexpr int kBatch = 1024;
  std::vector<int> found;
  std::vector<pollfd> batch;
  int limit = descriptorLimit();
  for (int first = 3; first < limit; first += kBatch) {
    batch.clear();
    for (int fd = first; fd < std::min(limit, first + kBatch); fd++) batch.push_back({fd, 0, 0});
    int rc;
    do {
      rc = poll(batch.data(), nfds_t(batch.size()), 0);
    } while (rc < 0 && errno == EINTR);
    for (const pollfd& p : batch) {
      // Without poll's answer every number is asked directly.
      if (rc >= 0 && (p.revents & POLLNVAL)) continue;
      int flags = fcntl(p.fd, F_GETFD);
      if (flags >= 0 && !(flags & FD_CLOEXEC)) found.push_back(p.fd);
    }
  }
  return found;
}

}  // namespace

Error keepOnlyStandardDescriptors(posix_spawn_file_actions_t& fa, posix_spawnattr_t&) {
  // A descriptor another thread opens without close-on-exec after this look
  // would still reach the child; ours are all opened with close-on-exec.
  for (int fd : inheritableDescriptors()) {
    if (int rc = posix_spawn_file_actions_addclose(&fa, fd); rc != 0) {
      return errnoError("spawn", "close " + std::to_string(fd), rc);
    }
  }
  return {};
}

#endif
