#include "cli.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "progress.h"

int runCLI(const std::string& mode, const std::function<void(const std::string&)>& run,
           FILE* out, std::chrono::milliseconds interval) {
  // No other run can exist in this mode, so start always admits this one.
  progress().start(mode);

  std::mutex mu;  // guards done
  std::condition_variable cv;
  bool done = false;
  std::thread task([&] {
    run(mode);
    std::lock_guard<std::mutex> lock(mu);
    done = true;
    cv.notify_all();
  });

  std::string last;
  for (;;) {
    std::unique_lock<std::mutex> lock(mu);
    if (cv.wait_for(lock, interval, [&] { return done; })) break;
    lock.unlock();
    Snapshot s = progress().snapshot();
    std::string name = s.Step >= 0 && size_t(s.Step) < s.Steps.size() ? s.Steps[size_t(s.Step)] : "";
    std::string line = "[" + std::to_string(s.Step + 1) + "/" + std::to_string(s.Steps.size()) +
                       "] " + name + " — " + s.Detail;
    if (line != last) {
      fprintf(out, "%s\n", line.c_str());
      fflush(out);
      last = line;
    }
  }
  task.join();

  Snapshot s = progress().snapshot();
  if (!s.Error.empty()) {
    fprintf(out, "ОШИБКА: %s\n", s.Error.c_str());
    fflush(out);
    return 1;
  }
  fprintf(out, "ГОТОВО: %s\n", s.Message.c_str());
  fflush(out);
  return 0;
}
