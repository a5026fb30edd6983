// A stand-in for the machine in tests: scripted child programs that record
// how they were called, absolute system paths moved under a scratch root, and
// environment variables set for one test only.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host.h"

struct FakeCall {
  std::string dir;
  std::string program;
  std::vector<std::string> args;
  bool detached = false;
};

// Installs itself with setHost() while it lives. A program without a reply
// fails to start, as if it were not installed.
class FakeHost : public Host {
 public:
  explicit FakeHost(std::string root = "");
  ~FakeHost() override;

  struct Reply {
    std::string output;
    int exitStatus = 0;  // -1: killed by a signal
  };
  // Replies to program (matched by its exact name as called).
  void reply(const std::string& program, std::string output, int exitStatus = 0);
  // Whether spawnDetached() claims to have started a program.
  void detachedStarts(bool ok);

  std::vector<FakeCall> calls();

  ProcessResult run(const std::string& dir, const std::string& program,
                    const std::vector<std::string>& args, Capture capture) override;
  bool spawnDetached(const std::string& program, const std::vector<std::string>& args) override;
  void sleep(std::chrono::milliseconds d) override;
  std::string systemPath(const std::string& absolute) override;

 private:
  std::string root_;
  std::mutex mu_;  // guards everything below
  std::map<std::string, Reply> replies_;
  std::vector<FakeCall> calls_;
  bool detachedOK_ = true;
};

// Sets (or with nullopt unsets) an environment variable until the end of the
// scope, then restores what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};
