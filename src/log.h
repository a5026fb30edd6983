// The process-wide line logger. Every line starts with the local date and
// time ("2006/01/02 15:04:05 "). It writes to standard error until a run
// points it at the run's log file; after the run it discards lines until the
// next run opens a new file.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <string_view>

void logLine(std::string_view text);

template <typename... Args>
void logf(fmt::format_string<Args...> f, Args&&... args) {
  logLine(fmt::format(f, std::forward<Args>(args)...));
}

// Where lines go. The logger does not own the FILE; the caller closes it after
// pointing the logger elsewhere.
void logToFile(FILE* f);
void logDiscard();
