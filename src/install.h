// One install run: the log file, the preconditions, the temporary folder and
// the stages from Java to the launcher, reported through the tracker.
#pragma once

#include <string>

#include "error.h"

// Runs the whole run and leaves its outcome in the tracker. The body of the
// run's own task; only call it after progress().start(mode) answered true.
void install(const std::string& mode);

// The closing message on success, or the error that ended the run.
Result<std::string> doInstall(const std::string& mode);

