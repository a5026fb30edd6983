// A stand-in for the machine in tests: scripted child programs that record
// how they were called, a clock the test moves, pauses recorded instead of
// slept, absolute system paths moved under a scratch root, and environment
// variables set for one test only.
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
// fails to start, as if it were not installed. The clock stands at kStart
// until the test sets or advances it; sleep() moves it by the pause asked for
// and returns at once.
class FakeHost : public Host {
 public:
  // 2023-11-14 22:13:20 UTC.
  static constexpr std::chrono::system_clock::time_point kStart{std::chrono::seconds(1'700'000'000)};

  explicit FakeHost(std::string root = "");
  ~FakeHost() override;
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  struct Reply {
    std::string output;
    int exitStatus = 0;  // -1: killed by a signal
  };
  // Replies to program (matched by its exact name as called).
  void reply(const std::string& program, std::string output, int exitStatus = 0);
  // Whether spawnDetached() claims to have started a program.
  void detachedStarts(bool ok);

  // Threads start for real; after the next `allowed` starts every further
  // one is refused, as by a system at its limit (a negative count: none is).
  void refuseThreadsAfter(int allowed);
  // How many starts were refused so far.
  int threadRefusals();

  // Child programs run for real from now on (still recorded in calls()), for
  // code whose test hands it a stand-in program on disk.
  void runRealPrograms();

  std::vector<FakeCall> calls();

  void setNow(std::chrono::system_clock::time_point t);
  void advance(std::chrono::system_clock::duration d);
  // Every pause asked for, in order.
  std::vector<std::chrono::milliseconds> sleeps();

  ProcessResult run(const std::string& dir, const std::string& program,
                    const std::vector<std::string>& args, Capture capture) override;
  bool spawnDetached(const std::string& program, const std::vector<std::string>& args) override;
  Result<std::thread> startThread(std::function<void()> fn) override;
  std::chrono::system_clock::time_point now() override;
  void sleep(std::chrono::milliseconds d) override;
  std::string systemPath(const std::string& absolute) override;

 private:
  std::string root_;
  std::mutex mu_;  // guards everything below
  std::map<std::string, Reply> replies_;
  std::vector<FakeCall> calls_;
  bool detachedOK_ = true;
  bool realPrograms_ = false;
  int threadsAllowed_ = -1;
  int threadRefusals_ = 0;
  std::chrono::system_clock::time_point now_ = kStart;
  std::vector<std::chrono::milliseconds> sleeps_;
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
