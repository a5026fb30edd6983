/*
 * Each line is stamped and ended before the lock is taken, then written and flushed under it, so
 * threads wait only for output and their lines cannot mix.
 */
#include "log.h"

#include <ctime>
#include <mutex>

#include "host.h"

namespace {

std::mutex logMutex;  // guards sink and each whole line's write
enum class Sink { Stderr, File, Discard };
Sink sink = Sink::Stderr;
FILE* sinkFile = nullptr;

std::string timestamp() {
  std::time_t t = std::chrono::system_clock::to_time_t(host().now());
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
  return buf;
}

}  // namespace

void logLine(std::string_view text) {
  std::string line = timestamp();
  line.append(text);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::lock_guard<std::mutex> lock(logMutex);
  FILE* out = sink == Sink::Stderr ? stderr : sink == Sink::File ? sinkFile : nullptr;
  if (!out) return;
  fwrite(line.data(), 1, line.size(), out);
  fflush(out);
}

// The switch waits for a line being written, so once it returns the previous FILE gets no more
// writes and can be closed.
void logToFile(FILE* f) {
  std::lock_guard<std::mutex> lock(logMutex);
  sink = Sink::File;
  sinkFile = f;
}

void logDiscard() {
  std::lock_guard<std::mutex> lock(logMutex);
  sink = Sink::Discard;
  sinkFile = nullptr;
}
