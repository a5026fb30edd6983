/*
 * Keeps the state of a run in one Snapshot behind a mutex: writers change its fields under the
 * lock, readers take a copy. A run goes from start through step, set, wait and setMemory to
 * finish, after which start admits the next one. snapshotToJson works on such a copy and needs no
 * lock.
 */
#include "progress.h"

#include "log.h"

const char* stepName(RunStep step) {
  switch (step) {
    case RunStep::Java: return "Java";
    case RunStep::NeoForge: return "NeoForge";
    case RunStep::Mods: return "Моды";
    case RunStep::Settings: return "Настройки";
    case RunStep::Launcher: return "Лаунчер";
  }
  return "";
}

const std::vector<std::string>& stepNames() {
  // Built on the first call, which C++ makes thread-safe, and alive until the process ends, so the
  // reference can be kept.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (RunStep s :
         {RunStep::Java, RunStep::NeoForge, RunStep::Mods, RunStep::Settings, RunStep::Launcher}) {
      all.push_back(stepName(s));
    }
    return all;
  }();
  return names;
}

Json snapshotToJson(const Snapshot& s) {
  Json j = Json::object();
  j["running"] = s.Running;
  j["done"] = s.Done;
  j["mode"] = s.Mode;
  j["steps"] = s.Steps;
  j["step"] = s.Step;
  j["percent"] = s.Percent;
  j["detail"] = s.Detail;
  j["waiting"] = s.Waiting;
  j["error"] = s.Error;
  j["message"] = s.Message;
  j["memory"] = s.Memory;
  return j;
}

Progress::Progress() {
  snap_.Steps = stepNames();
}

bool Progress::start(const std::string& mode) {
  std::lock_guard<std::mutex> lock(mu_);
  // Tested and set under one lock; otherwise two callers could both find no run and both be
  // admitted.
  if (snap_.Running) return false;
  // Starting from a new Snapshot drops the last run's error, message and memory figure; the step
  // names are carried over.
  Snapshot fresh;
  fresh.Running = true;
  fresh.Mode = mode;
  fresh.Steps = snap_.Steps;
  fresh.Percent = -1;
  snap_ = std::move(fresh);
  return true;
}

bool Progress::running() const {
  std::lock_guard<std::mutex> lock(mu_);
  return snap_.Running;
}

Snapshot Progress::snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  return snap_;
}

void Progress::step(RunStep step, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    snap_.Step = int64_t(step);
    snap_.Detail = text;
    snap_.Percent = -1;
    snap_.Waiting.clear();
  }
  logf("== {}: {}", stepName(step), text);
}

void Progress::set(const std::string& text, double percent) {
  std::lock_guard<std::mutex> lock(mu_);
  snap_.Percent = percent;
  // Empty text moves the percentage and keeps the current detail.
  if (!text.empty()) snap_.Detail = text;
}

void Progress::wait(const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  snap_.Waiting = text;
}

void Progress::setMemory(int64_t gigabytes) {
  std::lock_guard<std::mutex> lock(mu_);
  snap_.Memory = gigabytes;
}

void Progress::finish(const ::Error& err, const std::string& message) {
  std::lock_guard<std::mutex> lock(mu_);
  snap_.Running = false;
  snap_.Done = !err;
  // On failure the step, percentage and detail stay where the run stopped.
  if (err) {
    snap_.Error = err.text();
    logf("ОШИБКА: {}", err.text());
  } else {
    snap_.Message = message;
    snap_.Percent = 100;
    logLine("Готово");
  }
}
