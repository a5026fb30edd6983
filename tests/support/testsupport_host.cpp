/*
 * Answers the Host calls from values a test has scripted and records what was asked. Setters store
 * the script, the overrides look it up and log the call, and getters hand the log back as copies,
 * all under mu_, so tests and the threads they start can use one object together. Where a question
 * goes on to the real host, run(), startThread(), env() and knownFolder() first let go of the
 * lock. The object is the installed host from its constructor to its destructor.
 */
#include "testsupport_host.h"

#include <stdlib.h>

FakeMachine::FakeMachine(std::string root) : root_(std::move(root)) {
  setHost(this);
}

FakeMachine::~FakeMachine() {
  // Installs nullptr, not the host that was there before, so a fake created inside another's
  // lifetime does not bring the outer one back.
  setHost(nullptr);
}

void FakeMachine::reply(const std::string& program, std::string output, int exitStatus) {
  std::lock_guard<std::mutex> lock(mu_);
  // A reply serves every later call of the program until another reply() for the same name
  // replaces it.
  replies_[program] = {std::move(output), exitStatus};
}

void FakeMachine::detachedStarts(bool ok) {
  std::lock_guard<std::mutex> lock(mu_);
  detachedOK_ = ok;
}

void FakeMachine::runRealPrograms() {
  std::lock_guard<std::mutex> lock(mu_);
  realPrograms_ = true;
}

std::vector<FakeCall> FakeMachine::calls() {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

ProcessResult FakeMachine::run(const std::string& dir, const std::string& program,
                               const std::vector<std::string>& args, Capture capture) {
  std::unique_lock<std::mutex> lock(mu_);
  // Recorded before anything is decided, so a program that fails to start shows up in calls() too.
  calls_.push_back({dir, program, args, false});
  if (realPrograms_) {
    // Not under the lock: the program may take a while, and other threads
    // may look at the clock meanwhile.
    lock.unlock();
    return realHost().run(dir, program, args, capture);
  }
  ProcessResult r;
  auto it = replies_.find(program);
  // Replies are consulted only while real programs are off; runRealPrograms() makes them all
  // irrelevant.
  if (it == replies_.end()) {
    r.err = errorf("exec {}: No such file or directory", program);
    return r;
  }
  r.output = it->second.output;
  r.exitStatus = it->second.exitStatus;
  // The output is kept beside the error. Status 3 gives the scripted output with "exit status 3",
  // -1 gives "signal: Killed", and 0 leaves err unset.
  if (r.exitStatus < 0) {
    r.err = errorf("signal: Killed");
  } else if (r.exitStatus != 0) {
    r.err = errorf("exit status {}", r.exitStatus);
  }
  return r;
}

bool FakeMachine::spawnDetached(const std::string& program, const std::vector<std::string>& args) {
  std::lock_guard<std::mutex> lock(mu_);
  // A detached start has no folder, so dir is empty. It is logged even when the answer will be
  // false.
  calls_.push_back({"", program, args, true});
  if (realPrograms_) return realHost().spawnDetached(program, args);
  return detachedOK_;
}

void FakeMachine::refuseThreadsAfter(int allowed) {
  std::lock_guard<std::mutex> lock(mu_);
  // Counts from this call on and replaces an earlier limit, but leaves the number of refusals so
  // far as it is.
  threadsAllowed_ = allowed;
}

int FakeMachine::threadRefusals() {
  std::lock_guard<std::mutex> lock(mu_);
  return threadRefusals_;
}

Result<std::thread> FakeMachine::startThread(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (threadsAllowed_ == 0) {
      threadRefusals_++;
      return {std::thread(), errorf("поток не запустился: Resource temporarily unavailable")};
    }
    // With a limit of 2, two starts take it to 1 and 0 and the third is refused. It is counted
    // before the real start, so one that fails there uses up a place too. A negative limit is
    // never lowered and so never reaches 0.
    if (threadsAllowed_ > 0) threadsAllowed_--;
  }
  return realHost().startThread(std::move(fn));
}

void FakeMachine::setNow(std::chrono::system_clock::time_point t) {
  std::lock_guard<std::mutex> lock(mu_);
  now_ = t;
}

void FakeMachine::advance(std::chrono::system_clock::duration d) {
  std::lock_guard<std::mutex> lock(mu_);
  now_ += d;
}

std::vector<std::chrono::milliseconds> FakeMachine::sleeps() {
  std::lock_guard<std::mutex> lock(mu_);
  return sleeps_;
}

std::chrono::system_clock::time_point FakeMachine::now() {
  std::lock_guard<std::mutex> lock(mu_);
  return now_;
}

void FakeMachine::sleep(std::chrono::milliseconds d) {
  std::lock_guard<std::mutex> lock(mu_);
  // The pause is logged and the clock moved under one lock, so a thread that sees the new time
  // also finds the pause in sleeps().
  sleeps_.push_back(d);
  now_ += d;
}

std::string FakeMachine::systemPath(const std::string& absolute) {
  // Plain joining: root "/tmp/x" turns "/etc/a" into "/tmp/x/etc/a", and the default empty root
  // leaves paths alone. root_ is set once in the constructor, so it needs no lock.
  return root_ + absolute;
}

void FakeMachine::setEnv(const std::string& name, std::optional<std::string> value) {
  std::lock_guard<std::mutex> lock(mu_);
  // An unset variable is stored as an entry holding nullopt, not erased. Erasing it would let
  // env() fall through to the real variable.
  env_[name] = std::move(value);
}

std::string FakeMachine::env(const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = env_.find(name); it != env_.end()) return it->second.value_or("");
  }
  return realHost().env(name);
}

void FakeMachine::setKnownFolder(KnownFolder which, std::string path) {
  std::lock_guard<std::mutex> lock(mu_);
  folders_[which] = std::move(path);
}

std::string FakeMachine::knownFolder(KnownFolder which) {
  {
    // The lock must end with this block: env() below takes mu_ again, and a std::mutex locked
    // twice by one thread deadlocks.
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = folders_.find(which); it != folders_.end()) return it->second;
  }
  if (which != KnownFolder::Home) return "";
  // The home folder as the real machine finds it, from this host's HOME.
  if (std::string home = env("HOME"); !home.empty()) return home;
  return realHost().knownFolder(which);
}

std::vector<std::string> FakeMachine::findFiles(const std::string& root, const std::string& name,
                                                int maxDepth) {
  // Searches the real disk at root as given; root_ is not put in front, so callers pass a path
  // that has already been through systemPath().
  return realHost().findFiles(root, name, maxDepth);
}

void FakeMachine::setRegistryValue(RegistryRoot root, const std::string& key,
                                   const std::string& name, std::string value) {
  std::lock_guard<std::mutex> lock(mu_);
  registry_[{root, key, name}] = std::move(value);
}

std::optional<std::string> FakeMachine::registryValue(RegistryRoot root, const std::string& key,
                                                      const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = registry_.find({root, key, name});
  if (it == registry_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> FakeMachine::registrySubkeys(RegistryRoot root, const std::string& key) {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  // The trailing backslash keeps key "A" from matching "AB", and leaves out values that lie
  // directly in "A".
  std::string prefix = key + "\\";
  for (const auto& [where, value] : registry_) {
    const auto& [r, k, name] = where;
    if (r != root || !k.starts_with(prefix)) continue;
    std::string sub = k.substr(prefix.size());
    // Cuts to the next level only: below "A", the key "A\B\C" gives "B". Without a further
    // backslash find() gives npos and the whole rest stays.
    sub = sub.substr(0, sub.find('\\'));
    if (!sub.empty() && (out.empty() || out.back() != sub)) out.push_back(sub);
  }
  return out;
}

void FakeMachine::setProcesses(std::vector<RunningProcess> list) {
  std::lock_guard<std::mutex> lock(mu_);
  processes_ = std::move(list);
}

Result<std::vector<RunningProcess>> FakeMachine::processes() {
  std::lock_guard<std::mutex> lock(mu_);
  // An empty list that was set is an answer without error; only a list never set is an error.
  if (!processes_) return {{}, errorf("the process list is not offered here")};
  return {*processes_, Error()};
}

void FakeMachine::windowsClose(bool ok) {
  std::lock_guard<std::mutex> lock(mu_);
  closeOK_ = ok;
}

std::vector<int64_t> FakeMachine::closeAsked() {
  std::lock_guard<std::mutex> lock(mu_);
  return closeAsked_;
}

bool FakeMachine::askToClose(int64_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  // Only the request is noted. The process stays in processes() until the test sets a new list,
  // whatever the answer.
  closeAsked_.push_back(id);
  return closeOK_;
}

void FakeMachine::shellOpens(bool ok) {
  std::lock_guard<std::mutex> lock(mu_);
  shellOpenOK_ = ok;
}

void FakeMachine::alertsShow(bool ok) {
  std::lock_guard<std::mutex> lock(mu_);
  alertOK_ = ok;
}

std::vector<std::string> FakeMachine::shellOpened() {
  std::lock_guard<std::mutex> lock(mu_);
  return shellOpened_;
}

std::vector<std::pair<std::string, std::string>> FakeMachine::alertsShown() {
  std::lock_guard<std::mutex> lock(mu_);
  return alerts_;
}

bool FakeMachine::shellOpen(const std::string& target) {
  std::lock_guard<std::mutex> lock(mu_);
  // Logged before answering, so a test can see the attempts that were refused.
  shellOpened_.push_back(target);
  return shellOpenOK_;
}

bool FakeMachine::alert(const std::string& title, const std::string& message) {
  std::lock_guard<std::mutex> lock(mu_);
  alerts_.emplace_back(title, message);
  return alertOK_;
}

void FakeMachine::setPhysicalMemory(int64_t bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  memory_ = bytes;
}

int64_t FakeMachine::physicalMemory() {
  std::lock_guard<std::mutex> lock(mu_);
  return memory_;
}
