// The one progress tracker: where an install run reports what it is doing,
// and where the page, the command line and the state report read it. It also
// admits runs: only a start() that answered true may begin one. main owns the
// process's tracker (Installer::progress) and hands it on.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "error.h"
#include "jsonio.h"

// The five steps of a run, in the order a run takes them; Snapshot::Step is
// the index of one.
enum class RunStep : int64_t { Java, NeoForge, Mods, Settings, Launcher };

// The field names are the page's JSON keys in another letter case
// (snapshotToJson); Error and Message among them.
struct Snapshot {
  bool Running = false;
  bool Done = false;
  std::string Mode;
  std::vector<std::string> Steps;
  int64_t Step = 0;
  double Percent = 0;  // 0..100, or negative when progress can't be measured
  std::string Detail;
  std::string Waiting;
  std::string Error;
  std::string Message;
  int64_t Memory = 0;
};

// The eleven keys in declared order.
Json snapshotToJson(const Snapshot& s);

class Progress {
 public:
  Progress();

  // mode is the chosen mode's name, as the snapshot shows it.
  bool start(const std::string& mode);
  bool running() const;
  Snapshot snapshot() const;
  void step(RunStep step, const std::string& text);
  void set(const std::string& text, double percent);
  void wait(const std::string& text);
  void setMemory(int64_t gigabytes);
  void finish(const ::Error& err, const std::string& message);

 private:
  mutable std::mutex mu_;  // guards snap_
  Snapshot snap_;
};

// A step's name: "Java", "NeoForge", "Моды", "Настройки" or "Лаунчер".
const char* stepName(RunStep step);
// The five names in the order of the steps.
const std::vector<std::string>& stepNames();
