// How window mode ends: the quit request from the page, and, when no window
// holds the process (the browser paths), the watchdog that ends it once the
// page has been silent too long.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// A queue of empty signals with room for one.
class QuitQueue {
 public:
  // Puts a signal in without blocking; dropped when one is already waiting.
  void signal();
  // Waits up to d for a signal and takes it; true when one came.
  bool waitFor(std::chrono::milliseconds d);

 private:
  std::mutex mu_;  // guards full_
  std::condition_variable cv_;
  bool full_ = false;
};

class Progress;

// What ends window mode, shared by the control server's tasks and the
// watchdog. The control server allocates one and never destroys it: its
// tasks may still signal it while the process ends.
struct QuitWatch {
  QuitQueue queue;
  // Unix time in whole seconds of the last request that passed the token gate.
  std::atomic<int64_t> lastCall{0};
};

// Unix time in whole seconds by the host's clock.
int64_t unixNow();

// The rest of the quit request, after its answer: on a task of its own, waits
// delay so the answer reaches the page, closes the window and signals
// quit.queue.
void startQuitSequence(QuitWatch& quit,
                       std::chrono::milliseconds delay = std::chrono::milliseconds(150));

// Runs until a quit signal arrives, or until, on a tick with no install
// running (by progress), more than idleLimit seconds have passed since
// quit.lastCall.
void runIdleWatchdog(QuitWatch& quit, const Progress& progress,
                     std::chrono::milliseconds tick = std::chrono::seconds(5),
                     int64_t idleLimit = 90);
