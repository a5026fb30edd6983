// Failures that stop the program before any page can be shown.
#pragma once

#include <string>

// Writes message and a line feed to standard error, shows the native critical
// alert, and ends the process with status 1.
[[noreturn]] void fatal(const std::string& message);
