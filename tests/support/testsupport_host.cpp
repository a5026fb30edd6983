#include "testsupport_host.h"

#include <stdlib.h>

FakeHost::FakeHost(std::string root) : root_(std::move(root)) {
  setHost(this);
}

FakeHost::~FakeHost() {
  setHost(nullptr);
}

void FakeHost::reply(const std::string& program, std::string output, int exitStatus) {
  std::lock_guard<std::mutex> lock(mu_);
  replies_[program] = {std::move(output), exitStatus};
}

void FakeHost::detachedStarts(bool ok) {
  std::lock_guard<std::mutex> lock(mu_);
  detachedOK_ = ok;
}

void FakeHost::runRealPrograms() {
  std::lock_guard<std::mutex> lock(mu_);
  realPrograms_ = true;
}

std::vector<FakeCall> FakeHost::calls() {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

ProcessResult FakeHost::run(const std::string& dir, const std::string& program,
                            const std::vector<std::string>& args, Capture capture) {
  std::unique_lock<std::mutex> lock(mu_);
  calls_.push_back({dir, program, args, false});
  if (realPrograms_) {
    // Not under the lock: the program may take a while, and other threads
    // may look at the clock meanwhile.
    lock.unlock();
    return Host::run(dir, program, args, capture);
  }
  ProcessResult r;
  auto it = replies_.find(program);
  if (it == replies_.end()) {
    r.err = errorf("exec {}: No such file or directory", program);
    return r;
  }
  r.output = it->second.output;
  r.exitStatus = it->second.exitStatus;
  if (r.exitStatus < 0) {
    r.err = errorf("signal: Killed");
  } else if (r.exitStatus != 0) {
    r.err = errorf("exit status {}", r.exitStatus);
  }
  return r;
}

bool FakeHost::spawnDetached(const std::string& program, const std::vector<std::string>& args) {
  std::lock_guard<std::mutex> lock(mu_);
  calls_.push_back({"", program, args, true});
  if (realPrograms_) return Host::spawnDetached(program, args);
  return detachedOK_;
}

void FakeHost::refuseThreadsAfter(int allowed) {
  std::lock_guard<std::mutex> lock(mu_);
  threadsAllowed_ = allowed;
}

int FakeHost::threadRefusals() {
  std::lock_guard<std::mutex> lock(mu_);
  return threadRefusals_;
}

Result<std::thread> FakeHost::startThread(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (threadsAllowed_ == 0) {
      threadRefusals_++;
      return {std::thread(), errorf("поток не запустился: Resource temporarily unavailable")};
    }
    if (threadsAllowed_ > 0) threadsAllowed_--;
  }
  return Host::startThread(std::move(fn));
}

void FakeHost::setNow(std::chrono::system_clock::time_point t) {
  std::lock_guard<std::mutex> lock(mu_);
  now_ = t;
}

void FakeHost::advance(std::chrono::system_clock::duration d) {
  std::lock_guard<std::mutex> lock(mu_);
  now_ += d;
}

std::vector<std::chrono::milliseconds> FakeHost::sleeps() {
  std::lock_guard<std::mutex> lock(mu_);
  return sleeps_;
}

std::chrono::system_clock::time_point FakeHost::now() {
  std::lock_guard<std::mutex> lock(mu_);
  return now_;
}

void FakeHost::sleep(std::chrono::milliseconds d) {
  std::lock_guard<std::mutex> lock(mu_);
  sleeps_.push_back(d);
  now_ += d;
}

std::string FakeHost::systemPath(const std::string& absolute) {
  return root_ + absolute;
}
