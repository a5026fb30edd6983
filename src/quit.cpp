#include "quit.h"

#include <thread>

#include "host.h"
#include "progress.h"
#include "window.h"

void QuitQueue::signal() {
  // Notified under the lock: the waiter can't return, and its owner can't
  // end the queue, before this call has let go of it.
  std::lock_guard<std::mutex> lock(mu_);
  if (full_) return;
  full_ = true;
  cv_.notify_one();
}

bool QuitQueue::waitFor(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!cv_.wait_for(lock, d, [this] { return full_; })) return false;
  full_ = false;
  return true;
}

int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(host().now().time_since_epoch()).count();
}

void startQuitSequence(QuitWatch& quit, std::chrono::milliseconds delay) {
  std::thread([&quit, delay] {
    host().sleep(delay);
    closeWindow();
    quit.queue.signal();
  }).detach();
}

void runIdleWatchdog(QuitWatch& quit, const Progress& progress, std::chrono::milliseconds tick,
                     int64_t idleLimit) {
  for (;;) {
    if (quit.queue.waitFor(tick)) return;
    // A run may outlast any silence of the page; only an idle installer ends.
    if (progress.running()) continue;
    if (unixNow() - quit.lastCall.load() > idleLimit) return;
  }
}
