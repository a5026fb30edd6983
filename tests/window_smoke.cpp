// Opens the installer window on a page and closes it from another thread
// after a delay, the way the quit request does.
//   window_smoke [url] [milliseconds before closing]
// Exit status: 0 when a window was shown and closed, 2 when none could be made.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "window.h"

int main(int argc, char** argv) {
  std::string url =
      argc > 1 ? argv[1] : "data:text/html,<body style='background:%23204020'>window</body>";
  int ms = argc > 2 ? std::atoi(argv[2]) : 2000;
  std::thread closer([ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    closeWindow();
  });
  closer.detach();
  auto start = std::chrono::steady_clock::now();
  bool shown = openWindow("Брисвальдина — установка", url, "brisvaldine");
  long took = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
  std::printf("window %s after %ld ms\n", shown ? "closed" : "not created", took);
  return shown ? 0 : 2;
}
