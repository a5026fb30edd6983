// One install run: the log file, the preconditions, the temporary folder and
// the stages from Java to the launcher, reported through the tracker.
#pragma once

#include <string>

#include "error.h"
#include "installer.h"
#include "mode.h"

// Runs the whole run and leaves its outcome in in.progress. The body of the
// run's own task; only call it after in.progress.start(mode.name) answered
// true.
void install(Installer& in, const ModeChoice& mode);

// The closing message on success, or the error that ended the run.
Result<std::string> doInstall(Installer& in, InstallMode mode);
