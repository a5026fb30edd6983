// Brings the pack's mods folder in line with the manifest: every mod present
// with its SHA-1, missing or damaged ones fetched four at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "error.h"
#include "installer.h"
#include "pack.h"

// Brings the run's pack's mods into modsDir, reporting to the run's tracker.
// The error is already worded for the player. placing, when given, is called
// (from the worker that fetches it) with each mod about to be downloaded,
// before its ".part" exists.
Error downloadMods(const InstallRun& run, const std::string& modsDir,
                   const std::function<void(const Mod&)>& placing = {});

// What a run has to fetch: the mods whose file is missing, unreadable or
// hashes differently, in manifest order, and the sum of their declared sizes.
struct ModPlan {
  std::vector<Mod> work;
  int64_t total = 0;
};

// Hashes the present files side by side on `threads` threads (0: one per
// core, at most eight), the largest first so that no core is left with a big file at the
// end. The outcome is the same for any number of threads.
ModPlan planMods(const std::string& modsDir, const std::vector<Mod>& mods, unsigned threads = 0);
