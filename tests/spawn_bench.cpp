// spawn_bench_linux / spawn_bench_posix [N]: the cost of one child process
// (host().run of /bin/true), with Linux's closefrom action or with the
// portable look at every descriptor up to the open-file limit. Run under
// different `ulimit -n` to see what the look costs.
#include <chrono>
#include <cstdio>
#include "childfds.h"
#include "host.h"
int main(int argc, char** argv) {
  int n = argc > 1 ? atoi(argv[1]) : 200;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; i++) {
    ProcessResult r = host().run("", "/bin/true", {}, Capture::StdoutAndStderr);
    if (r.err) {
      fprintf(stderr, "%s\n", r.err.text().c_str());
      return 1;
    }
  }
  double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
  printf("%.0f us per child", us);
  // The descriptor handling alone, without starting anything.
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; i++) {
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    Error err = keepOnlyStandardDescriptors(fa, attr);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (err) {
      fprintf(stderr, "%s\n", err.text().c_str());
      return 1;
    }
  }
  us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
  printf(", of which %.1f us for the descriptors\n", us);
}
