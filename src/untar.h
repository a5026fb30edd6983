// Unpacking the downloaded Java runtime: a .tar.gz (a .zip on Windows) whose
// entries all sit under one top folder, which is dropped.
#pragma once

#include <string>

#include "error.h"

// Unpacks a .tar.gz into dest, dropping each entry's first path element.
// Nothing is written outside dest: absolute names, "..", links that lead out
// and devices are refused.
Error untarStrip(const std::string& archive, const std::string& dest);
// The same for a .zip, with the same checks; a name that holds ":" (a drive
// or a Windows file's second stream) is refused too.
Error unzipStrip(const std::string& archive, const std::string& dest);
// name without its first path element ("jdk/bin/java" -> "bin/java"; "" when
// nothing is left).
std::string stripFirst(const std::string& name);
