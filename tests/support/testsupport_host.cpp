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

std::vector<FakeCall> FakeHost::calls() {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

ProcessResult FakeHost::run(const std::string& dir, const std::string& program,
                            const std::vector<std::string>& args, Capture) {
  std::lock_guard<std::mutex> lock(mu_);
  calls_.push_back({dir, program, args, false});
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
  return detachedOK_;
}

void FakeHost::sleep(std::chrono::milliseconds) {}

std::string FakeHost::systemPath(const std::string& absolute) {
  return root_ + absolute;
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* v = getenv(name)) old_ = v;
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}
