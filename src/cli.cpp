#include "cli.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "host.h"
#include "log.h"
#include "progress.h"

namespace {

// What the sampler waits on: the run's end, or a look asked for.
struct Pace {
  std::mutex mu;  // guards the rest
  std::condition_variable cv;
  bool done = false;
  uint64_t asked = 0;   // looks asked for by sampleProgressNow
  uint64_t looked = 0;  // of those, the ones taken
};

Pace& pace() {
  static Pace p;
  return p;
}

}  // namespace

void sampleProgressNow() {
  Pace& p = pace();
  std::unique_lock<std::mutex> lock(p.mu);
  uint64_t mine = ++p.asked;
  p.cv.notify_all();
  p.cv.wait(lock, [&] { return p.done || p.looked >= mine; });
}

int runCLI(Progress& progress, const ModeChoice& mode,
           const std::function<void(const ModeChoice&)>& run, FILE* out,
           std::chrono::milliseconds interval) {
  // No other run can exist in this mode, so start always admits this one.
  progress.start(mode.name);

  Pace& p = pace();
  {
    std::lock_guard<std::mutex> lock(p.mu);
    p.done = false;
    p.asked = p.looked = 0;
  }
  auto work = [&] {
    run(mode);
    std::lock_guard<std::mutex> lock(p.mu);
    p.done = true;
    p.cv.notify_all();
  };
  Result<std::thread> task = host().startThread(work);
  if (task.err) {
    // No thread to be had: the run goes on this one, without progress lines;
    // its outcome is printed as always.
    logf("поток установки не запущен: {}", task.err.text());
    {
      std::lock_guard<std::mutex> lock(p.mu);
      p.done = true;  // nobody samples: a look asked for must not wait
    }
    work();
  }

  std::string last;
  for (;;) {
    std::unique_lock<std::mutex> lock(p.mu);
    auto ready = [&] { return p.done || p.asked > p.looked; };
    if (interval.count() > 0) {
      p.cv.wait_for(lock, interval, ready);
    } else {
      p.cv.wait(lock, ready);
    }
    if (p.done) break;
    uint64_t asked = p.asked;
    lock.unlock();
    Snapshot s = progress.snapshot();
    std::string name =
        s.Step >= 0 && size_t(s.Step) < s.Steps.size() ? s.Steps[size_t(s.Step)] : "";
    std::string line = "[" + std::to_string(s.Step + 1) + "/" + std::to_string(s.Steps.size()) +
                       "] " + name + " — " + s.Detail;
    if (line != last) {
      fprintf(out, "%s\n", line.c_str());
      fflush(out);
      last = line;
    }
    lock.lock();
    p.looked = asked;
    p.cv.notify_all();
  }
  if (task.value.joinable()) task.value.join();

  Snapshot s = progress.snapshot();
  if (!s.Error.empty()) {
    fprintf(out, "ОШИБКА: %s\n", s.Error.c_str());
    fflush(out);
    return 1;
  }
  fprintf(out, "ГОТОВО: %s\n", s.Message.c_str());
  fflush(out);
  return 0;
}
