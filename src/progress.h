// The one progress tracker: where an install run reports what it is doing,
// and where the page, the command line and the state report read it. It also
// admits runs: only a start() that answered true may begin one.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "error.h"
#include "jsonio.h"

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

  bool start(const std::string& mode);
  bool running();
  Snapshot snapshot();
  void step(int64_t index, const std::string& text);
  void set(const std::string& text, double percent);
  void wait(const std::string& text);
  void setMemory(int64_t gigabytes);
  void finish(const ::Error& err, const std::string& message);

 private:
  std::mutex mu_;  // guards snap_
  Snapshot snap_;
};

// The step names, by index: "Java", "NeoForge", "Моды", "Настройки", "Лаунчер".
const std::vector<std::string>& stepNames();

// The process's tracker.
Progress& progress();
