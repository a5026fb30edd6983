// The command-line mode: one run with progress lines on standard output.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "mode.h"
#include "progress.h"

// Admits a run of mode through progress, runs it on a task of its own and
// prints "[step/5] name — detail" each time the sampled line changes, then
// "ГОТОВО: message" or "ОШИБКА: error". Returns the exit status: 0 or 1.
// The sampler looks every interval; with an interval of zero it looks only
// when sampleProgressNow asks (tests pace it so).
int runCLI(Progress& progress, const ModeChoice& mode,
           const std::function<void(const ModeChoice&)>& run, FILE* out,
           std::chrono::milliseconds interval = std::chrono::milliseconds(500));

// Has the sampler of the running runCLI look at the tracker now; returns once
// it has (or once the run is over).
void sampleProgressNow();
