// Finding a Java 21 runtime on the machine, or downloading one from Adoptium
// into the installer folder.
#pragma once

#include <string>
#include <vector>

#include "error.h"
#include "installer.h"

// The first candidate (the host's javaCandidates) whose major version is 21
// or more, or "".
std::string findJava(const std::string& gameDir, const std::string& packID);
// The major version java reports, 0 when it is not usable.
int javaMajor(const std::string& javaPath);
// Downloads and unpacks the runtime into the installer folder of the run's
// pack; gives the path of its java.
Result<std::string> downloadJava(const InstallRun& run, const std::string& tmpDir);

// findJava over a given list: the first path whose major version is 21 or
// more; later paths are not asked.
std::string findJavaIn(const std::vector<std::string>& candidates);
// downloadJava with the runtime folder and its executable given: the folder is
// replaced whole by the unpacked archive, and javaPath must then qualify.
Result<std::string> downloadJavaTo(const InstallRun& run, const std::string& tmpDir,
                                   const std::string& jreDir, const std::string& javaPath);
