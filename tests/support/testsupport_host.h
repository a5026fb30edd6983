// A stand-in for the machine in tests: scripted child programs that record
// how they were called, a clock the test moves, pauses recorded instead of
// slept, absolute system paths moved under a scratch root, scripted
// environment variables, known folders, registry values, running processes
// and requests to close them, shell opens, alerts and memory size; and environment variables set
// for one test only. Any system's rules run over it: FakeHostOf<DarwinSystem> checks macOS's on
// Linux, FakeHost is the build's own system.
#pragma once

#include <cstdio>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host.h"
#include "host_systems.h"

struct FakeCall {
  std::string dir;
  std::string program;
  std::vector<std::string> args;
  bool detached = false;
};

// The fake machine half. Installs itself with setHost() while it lives. A
// program without a reply fails to start, as if it were not installed. The
// clock stands at kStart until the test sets or advances it; sleep() moves it
// by the pause asked for and returns at once. An environment variable or the
// home folder the test did not script is the real one (so ScopedEnv still
// reaches it); the other known folders, the registry, the process list, the
// shell's open and the alert answer as the test scripts them, by default as a
// system without them.
class FakeMachine : public Host {
 public:
  // 2023-11-14 22:13:20 UTC.
  static constexpr std::chrono::system_clock::time_point kStart{
      std::chrono::seconds(1'700'000'000)};

  explicit FakeMachine(std::string root = "");
  ~FakeMachine() override;
  FakeMachine(const FakeMachine&) = delete;
  FakeMachine& operator=(const FakeMachine&) = delete;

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

  // Sets (nullopt: unsets) an environment variable for this host alone.
  void setEnv(const std::string& name, std::optional<std::string> value);
  void setKnownFolder(KnownFolder which, std::string path);
  // A value under key (its parts joined by backslashes); registrySubkeys()
  // lists the keys given values below a key, in byte order.
  void setRegistryValue(RegistryRoot root, const std::string& key, const std::string& name,
                        std::string value);
  // The list processes() answers; until one is set it answers an error.
  void setProcesses(std::vector<RunningProcess> list);
  // What askToClose() answers, and the ids it was asked for, in order.
  void windowsClose(bool ok);
  std::vector<int64_t> closeAsked();
  // What shellOpen() and alert() answer.
  void shellOpens(bool ok);
  void alertsShow(bool ok);
  // What physicalMemory() answers (bytes; 0 by default, as a system without
  // the call).
  void setPhysicalMemory(int64_t bytes);
  std::vector<std::string> shellOpened();
  std::vector<std::pair<std::string, std::string>> alertsShown();  // title, message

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
  std::map<std::string, std::optional<std::string>> env_;
  std::map<KnownFolder, std::string> folders_;
  // root, key and value name to the value
  std::map<std::tuple<RegistryRoot, std::string, std::string>, std::string> registry_;
  std::optional<std::vector<RunningProcess>> processes_;
  bool closeOK_ = false;
  std::vector<int64_t> closeAsked_;
  bool shellOpenOK_ = false;
  bool alertOK_ = false;
  int64_t memory_ = 0;
  std::vector<std::string> shellOpened_;
  std::vector<std::pair<std::string, std::string>> alerts_;
};

// A whole fake host with System's rules.
template <class System>
using FakeHostOf = WithSystem<System, FakeMachine>;
// The fake host with the build's own system's rules.
using FakeHost = FakeHostOf<BRISVALDINE_HOST_SYSTEM>;

// Sets (or with nullopt unsets) an environment variable of this process.
void setEnvVar(const std::string& name, std::optional<std::string> value);
// Empties the file f is open on and rewinds f; false when it can't.
bool truncateFile(FILE* f);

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
