// The seam between the program and the machine it runs on: child processes,
// threads, the clock, sleeping and absolute system paths. Everything that would make a
// test slow or depend on the real machine goes through here, so tests can
// install a fake with setHost().
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "error.h"

struct ProcessResult {
  std::string output;  // what was captured, also when err is set
  int exitStatus = -1; // -1 when it did not start or was killed by a signal
  Error err;           // absent when the program ran and exited with status 0
};

enum class Capture { StdoutOnly, StdoutAndStderr };

class Host {
 public:
  virtual ~Host() = default;

  // Runs program (looked up on PATH when it names no folder) with args as
  // literal words, in dir (empty: the current folder), with stdin from
  // /dev/null. Only fds 0-2 reach the child; nothing of it reaches our own
  // terminal. Waits for it without a time limit.
  virtual ProcessResult run(const std::string& dir, const std::string& program,
                            const std::vector<std::string>& args, Capture capture);
  // Starts program detached (own session, output discarded) and does not
  // wait; false when it could not be started.
  virtual bool spawnDetached(const std::string& program, const std::vector<std::string>& args);

  // Starts fn on a thread of its own. When the system refuses one (a limit
  // on threads or memory reached) the error comes back instead, and the
  // caller decides what to do without it.
  virtual Result<std::thread> startThread(std::function<void()> fn);

  virtual std::chrono::system_clock::time_point now();
  virtual void sleep(std::chrono::milliseconds d);

  // Maps an absolute system path ("/Applications/Minecraft.app") to where it
  // lives; the real host returns it unchanged, tests put it under a root.
  virtual std::string systemPath(const std::string& absolute);
};

Host& host();
// Replaces the host for the rest of the process (tests); nullptr restores the
// real one. Not thread-safe: call before other threads use host().
void setHost(Host* h);
