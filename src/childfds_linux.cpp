// Children on Linux: pipe2 makes both ends close-on-exec at once, and glibc's
// closefrom spawn action closes everything above 2 in the child.
#include "childfds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

Error openPipe(int fds[2], const std::string& program) {
  if (pipe2(fds, O_CLOEXEC) != 0) return errnoError("pipe", program, errno);
  return {};
}

Error keepOnlyStandardDescriptors(posix_spawn_file_actions_t& fa, posix_spawnattr_t&) {
  if (int rc = posix_spawn_file_actions_addclosefrom_np(&fa, 3); rc != 0) {
    return errnoError("spawn", "closefrom", rc);
  }
  return {};
}
