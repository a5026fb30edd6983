// What a child process inherits from us: the one place where starting a
// child differs between systems. Linux (childfds_linux.cpp) has pipe2 and
// closefrom as a spawn action; macOS (childfds_posix.cpp) has neither, but
// its spawn flag POSIX_SPAWN_CLOEXEC_DEFAULT closes every descriptor the
// file actions do not name. The same file builds on any other POSIX system,
// and on Linux for the portable test binary, with a close action for each
// descriptor that would survive exec. The build picks the file.
#pragma once

#include <spawn.h>

#include <string>

#include "error.h"

// A pipe for a child's output whose two ends are closed on exec. program
// only names the child in the error.
Error openPipe(int fds[2], const std::string& program);

// Makes the child started with fa and attr get only descriptors 0, 1 and 2
// (what fa has put there included): nothing else of ours, above all not the
// control server's listening socket. Call it after the caller's own actions
// and flags; it keeps them.
Error keepOnlyStandardDescriptors(posix_spawn_file_actions_t& fa, posix_spawnattr_t& attr);
