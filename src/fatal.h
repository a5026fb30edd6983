// Failures that stop the program before any page can be shown.
#pragma once

#include <string>
#include <string_view>

// Writes message and a line feed to standard error, shows the native critical
// alert, and ends the process with status 1.
[[noreturn]] void fatal(const std::string& message);

// message as a double-quoted AppleScript string literal for the alert body:
// quote and backslash escaped, control characters as \a \b \f \n \r \t \v,
// other unprintable characters as \xHH, \uHHHH or \UHHHHHHHH, printable
// characters (Cyrillic too) unchanged, bytes that are not UTF-8 as \xHH.
std::string quoteAlertText(std::string_view message);
